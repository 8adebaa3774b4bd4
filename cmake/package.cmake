# The CMake package for find_package(sidtrack), and the Debian packages:
# "sidtrack" (the program, its man page and docs) and "sidtrack-dev" (the
# timing library, its header and the CMake package).
include(CMakePackageConfigHelpers)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sidtrack)
install(EXPORT sidtrack-targets NAMESPACE sidtrack:: DESTINATION ${config_dir}
        COMPONENT development)
configure_package_config_file(cmake/sidtrackConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/sidtrackConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sidtrackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sidtrackConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/sidtrackConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT development)

set(CPACK_PACKAGE_NAME sidtrack)
set(CPACK_PACKAGE_VENDOR "sidtrack developers")
set(CPACK_PACKAGE_CONTACT "sidtrack developers <sidtrack@sidtrack.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME sidtrack)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
  # The program needs only the C library (the C++ runtime is linked in).
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME sidtrack-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Console calculator of system times, MV4T sidereal time, track table and\n inclination for a geosynchronous satellite in a slightly inclined orbit.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "The calendar and sidereal tracking routines of sidtrack as a static\n library with its header and CMake package.")
include(CPack)
