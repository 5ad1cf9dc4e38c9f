# Rebuilds the sample database from its source and compares it with the
# bundled file byte for byte.
execute_process(COMMAND ${ZURIN} build ${SOURCE} -o ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zurin build failed")
endif()
file(SHA256 ${OUT} built)
file(SHA256 ${BUNDLED} bundled)
if(NOT built STREQUAL bundled)
  message(FATAL_ERROR "examples/data/sample.zrnl is stale: rebuild it with "
                      "zurin build examples/data/sample.zsig -o examples/data/sample.zrnl")
endif()
