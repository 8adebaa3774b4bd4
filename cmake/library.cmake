# sidtrack_add_library(NAME SOURCES source... [LINKS target...]
#                      [HEADERS header... STANDARD 17|20])
# A library of the tree: the target NAME from its sources (relative to its
# folder), found by its consumers as "FOLDER/HEADER.hpp" from the top of
# the tree, built on LINKS (public: what its headers need). With HEADERS
# it is installed too, for sidtrack-dev: as libsidtrack_NAME.a, with the
# headers under <sidtrack/NAME/>, exported into the CMake package as
# sidtrack::NAME (an alias of that name in the tree as well) and built as
# position-independent code, for the Python module; its consumers need
# C++ STANDARD for its headers. Without HEADERS it is the programs' alone.
function(sidtrack_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "STANDARD" "SOURCES;LINKS;HEADERS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "sidtrack_add_library(${name}): SOURCES, LINKS, HEADERS and STANDARD "
                        "only, and SOURCES at least: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_HEADERS AND NOT arg_STANDARD)
    message(FATAL_ERROR "sidtrack_add_library(${name}): an installed library names the "
                        "STANDARD its headers need")
  endif()
  add_library(${name} ${arg_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  if(arg_LINKS)
    target_link_libraries(${name} PUBLIC ${arg_LINKS})
  endif()
  if(NOT arg_HEADERS)
    return()
  endif()
  add_library(sidtrack::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_${arg_STANDARD})
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME sidtrack_${name}
    EXPORT_NAME ${name}
    POSITION_INDEPENDENT_CODE ON)
  install(TARGETS ${name} EXPORT sidtrack-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sidtrack/${name}
          COMPONENT development)
endfunction()

# sidtrack_add_program(NAME LIBRARY library COMPONENT component)
# A program: its main.cpp over its library, built into the top of the
# build tree (beside the example sat.dat) with the C++ runtime linked in
# where SIDTRACK_STATIC_RUNTIME says so, and installed in the package of
# COMPONENT.
function(sidtrack_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY;COMPONENT" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_LIBRARY OR NOT arg_COMPONENT)
    message(FATAL_ERROR "sidtrack_add_program(${name}): LIBRARY and COMPONENT only, and both")
  endif()
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARY})
  if(SIDTRACK_STATIC_RUNTIME)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT})
endfunction()
