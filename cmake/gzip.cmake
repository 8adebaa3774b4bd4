# sidtrack_install_gzipped(SOURCE DESTINATION COMPONENT)
# Installs SOURCE compressed with gzip -9n (reproducible: no name and no time
# stamp inside) as DESTINATION/<its name>.gz, as Debian wants manual pages
# and changelogs.
find_program(GZIP gzip REQUIRED)
add_custom_target(gzipped ALL)

function(sidtrack_install_gzipped source destination component)
  get_filename_component(name ${source} NAME)
  set(folder ${PROJECT_BINARY_DIR}/gzipped/${destination})
  set(output ${folder}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP} ${PROJECT_SOURCE_DIR}/${source} ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzipped_${destination}_${name}" target)
  add_custom_target(${target} DEPENDS ${output})
  add_dependencies(gzipped ${target})
  install(FILES ${output} DESTINATION ${destination} COMPONENT ${component})
endfunction()
