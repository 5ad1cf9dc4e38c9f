# The zurin program's manual pages (scdoc sources, installed gzip-compressed):
# zurin(1), the program, and zurin-source(5), the format of a signature
# source. And its bash completion, installed where bash-completion looks for
# it (<datadir>/bash-completion/completions, loaded on first use of "zurin").
find_program(SCDOC scdoc)
set(zurin_pages zurin.1 zurin-source.5)
if(SCDOC)
  set(zurin_page_files "")
  foreach(page IN LISTS zurin_pages)
    set(source ${PROJECT_SOURCE_DIR}/tools/zurin/${page}.scd)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${page})
    string(REGEX MATCH "[0-9]$" section ${page})
    add_custom_command(OUTPUT ${out}.gz
      COMMAND ${SCDOC} < ${source} > ${out}
      COMMAND gzip -9n -f ${out}
      DEPENDS ${source}
      COMMENT "Generating the ${page} manual page")
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT programs)
    list(APPEND zurin_page_files ${out}.gz)
  endforeach()
  add_custom_target(zurin_man_pages ALL DEPENDS ${zurin_page_files})
else()
  message(STATUS "scdoc not found: the manual pages are not built")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/tools/zurin/zurin.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME zurin COMPONENT programs)
