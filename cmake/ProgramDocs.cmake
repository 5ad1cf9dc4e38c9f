# The zurin program's manual page (scdoc source, installed gzip-compressed)
# and its bash completion, installed where bash-completion looks for it
# (<datadir>/bash-completion/completions, loaded on first use of "zurin").
find_program(SCDOC scdoc)
set(zurin_page_source ${PROJECT_SOURCE_DIR}/tools/zurin/zurin.1.scd)
set(zurin_page ${CMAKE_CURRENT_BINARY_DIR}/zurin.1)
if(SCDOC)
  add_custom_command(OUTPUT ${zurin_page}.gz
    COMMAND ${SCDOC} < ${zurin_page_source} > ${zurin_page}
    COMMAND gzip -9n -f ${zurin_page}
    DEPENDS ${zurin_page_source}
    COMMENT "Generating the zurin(1) manual page")
  add_custom_target(zurin_man_page ALL DEPENDS ${zurin_page}.gz)
  install(FILES ${zurin_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
else()
  message(STATUS "scdoc not found: the zurin(1) manual page is not built")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/tools/zurin/zurin.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME zurin COMPONENT programs)
