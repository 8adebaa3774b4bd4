# The CMake package for find_package(sidtrack), the pkg-config file, and
# the Debian packages: "sidtrack" (the programs, their man pages and docs),
# "sidtrack-dev" (the libraries, their headers, the CMake package and
# sidtrack.pc), "sidtrack-serve" (the server, its man page and systemd
# unit: a package of its own, as it alone needs libmicrohttpd; where the
# server is built) and, where the Python module is built, "python3-sidtrack".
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

# sidtrack.pc finds the prefix from its own folder. It names libraries of
# one architecture: in that architecture's folder, where a cross build's
# pkg-config looks too (lib/x86_64-linux-gnu/pkgconfig).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(pc_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
else()
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
file(RELATIVE_PATH SIDTRACK_PC_TO_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" SIDTRACK_PC_TO_PREFIX "${SIDTRACK_PC_TO_PREFIX}")
configure_file(cmake/sidtrack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sidtrack.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sidtrack.pc DESTINATION ${pc_dir} COMPONENT development)

set(CPACK_PACKAGE_NAME sidtrack)
set(CPACK_PACKAGE_VENDOR "sidtrack developers")
set(CPACK_PACKAGE_CONTACT "sidtrack developers <sidtrack@sidtrack.invalid>")
# Each package's synopsis is the first line of its own description below;
# a common summary would be put in front of both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(SIDTRACK_SERVE)
  list(APPEND CPACK_COMPONENTS_ALL serve)
endif()
if(SIDTRACK_PYTHON_MODULE)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
# COMPONENT's Debian package, NAME in SECTION. What it needs at run time:
# DEPENDS, and with SHLIBDEPS what dpkg-shlibdeps finds in its binaries,
# or WITHOUT_SHLIBDEPS where the machine has no dpkg-shlibdeps.
function(sidtrack_debian_package component name section)
  cmake_parse_arguments(PARSE_ARGV 3 arg "SHLIBDEPS" "WITHOUT_SHLIBDEPS;DEPENDS" "")
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(depends "${arg_DEPENDS}")
  if(arg_SHLIBDEPS AND DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_${c}_PACKAGE_SHLIBDEPS ON PARENT_SCOPE)
  elseif(arg_SHLIBDEPS AND arg_WITHOUT_SHLIBDEPS)
    list(APPEND depends "${arg_WITHOUT_SHLIBDEPS}")
  endif()
  if(depends)
    list(JOIN depends ", " depends)
    set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  endif()
endfunction()
# The program needs only the C library (the C++ runtime is linked in).
sidtrack_debian_package(runtime sidtrack science SHLIBDEPS WITHOUT_SHLIBDEPS "libc6 (>= 2.34)")
sidtrack_debian_package(serve sidtrack-serve science
                        SHLIBDEPS WITHOUT_SHLIBDEPS "libc6 (>= 2.34), libmicrohttpd12 (>= 0.9.75)")
# A static library and a header: what a consumer links it with is the C
# library and libm, nothing of ours at run time.
sidtrack_debian_package(development sidtrack-dev libdevel DEPENDS "libc6-dev")
# The Python module: built for one Python version, whose interpreter and
# NumPy it needs; the C++ runtime as dpkg-shlibdeps finds it.
sidtrack_debian_package(python python3-sidtrack python SHLIBDEPS
    DEPENDS "python3 (>= ${SIDTRACK_PYTHON_VERSION}), python3 (<< ${SIDTRACK_PYTHON_NEXT_VERSION}), python3-numpy")
# The first line is the package's synopsis, the rest its long description.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "sidereal time and track table of an inclined geosynchronous satellite
sidtrack is a console calculator for operators who follow a geosynchronous
satellite whose orbit is slightly inclined. From a reference zero crossing
(a node passage, the maximum inclination and the satellite's name, kept in
a one-line reference file) and a local check time, it prints both instants
as seconds since 1992-01-01 GMT, the check time in GMT, the MV4T sidereal
time, the number of the track table that covers the check instant and the
instantaneous inclination.")
set(CPACK_COMPONENT_SERVE_DESCRIPTION
  "control-room page and metrics of sidtrack over HTTP
sidtrack-serve serves what sidtrack computes for one or more inclined
geosynchronous satellites over HTTP: a page for a control room's screens
with the track table in force, a countdown to the next one and the
inclination of each satellite, the figures as JSON, the schedule's rows
and picture, and metrics for Prometheus. It only reads its reference
files, and reads them again when they change. A systemd unit runs it
with no privilege on the loopback address.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "calendar, sidereal tracking and reference libraries of sidtrack
The code behind sidtrack's programs as static C++ libraries: epoch seconds
since 1992-01-01 GMT from a calendar date with the local-to-GMT
correction, the sidereal tracking computation (MV4T sidereal time, track
table and instantaneous inclination), the reference file's reader, writer
and store, the satellite value, a span's track tables and an instant's
facts. Ships the headers under <sidtrack/> (the timing routines need
C++17, the rest C++20), a CMake package (find_package(sidtrack) gives
sidtrack::timing, sidtrack::text, sidtrack::reference and
sidtrack::engine) and sidtrack.pc for pkg-config.")

set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "Python module of sidtrack's sidereal tracking, for NumPy
The figures of sidtrack and sidtrack-schedule for Python: reference files
read and written by the programs' own code, the satellite, and the track
table, instantaneous inclination and facts of any NumPy array of instants,
and the track tables of a span as arrays that pandas takes as they are,
each to the last bit as the programs print them. The loops run in C++ with
the interpreter's lock released.")

# Each package's copyright file and changelog, compressed as Debian wants
# its changelogs and manual pages (gzip -9n: no name, no time stamp).
set(packages sidtrack sidtrack-dev)
if(SIDTRACK_SERVE)
  list(APPEND packages sidtrack-serve)
endif()
if(SIDTRACK_PYTHON_MODULE)
  list(APPEND packages python3-sidtrack)
endif()
foreach(package IN LISTS packages)
  set(component runtime)
  if(package STREQUAL "sidtrack-dev")
    set(component development)
  elseif(package STREQUAL "sidtrack-serve")
    set(component serve)
  elseif(package STREQUAL "python3-sidtrack")
    set(component python)
  endif()
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
  sidtrack_install_gzipped(packaging/changelog ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
                           ${component})
endforeach()

include(CPack)
