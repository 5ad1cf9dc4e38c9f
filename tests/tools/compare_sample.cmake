# Rebuilds the sample database from its source and compares it with the
# bundled file byte for byte.
execute_process(COMMAND ${MAKE} signature ${SOURCE} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zurin-make failed")
endif()
file(SHA256 ${OUT} built)
file(SHA256 ${BUNDLED} bundled)
if(NOT built STREQUAL bundled)
  message(FATAL_ERROR "examples/data/sample.zrnl is stale: rebuild it with "
                      "zurin-make signature examples/data/sample.zsig examples/data/sample.zrnl")
endif()
