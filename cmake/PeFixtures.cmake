# Windows programs built from source as test fixtures, with the MinGW-w64
# cross compilers and windres. zurin_pe_fixtures(<dir>) makes the target
# zurin_pe_fixtures, which writes them to <dir>, and sets ZURIN_PE_FIXTURES
# to <dir>; without the toolchain it sets ZURIN_PE_FIXTURES to "" and the
# tests that need the programs skip, saying why (scripts/install-deps.sh
# installs it).
set(ZURIN_PE_FIXTURE_SOURCES ${PROJECT_SOURCE_DIR}/tests/inspect/fixtures)

function(zurin_pe_fixtures dir)
  if(TARGET zurin_pe_fixtures)  # made once; later callers get its folder
    get_property(made GLOBAL PROPERTY ZURIN_PE_FIXTURES_DIR)
    set(ZURIN_PE_FIXTURES ${made} PARENT_SCOPE)
    return()
  endif()
  find_program(ZURIN_MINGW64_CC x86_64-w64-mingw32-gcc)
  find_program(ZURIN_MINGW32_CC i686-w64-mingw32-gcc)
  find_program(ZURIN_WINDRES x86_64-w64-mingw32-windres)
  set(toolchain_found TRUE)
  foreach(tool IN ITEMS ZURIN_MINGW64_CC ZURIN_MINGW32_CC ZURIN_WINDRES)
    if(NOT ${tool} OR NOT EXISTS "${${tool}}")
      set(toolchain_found FALSE)
    endif()
  endforeach()
  if(NOT toolchain_found)
    message(STATUS "MinGW-w64 not found: the tests on Windows programs will be skipped")
    set(ZURIN_PE_FIXTURES "" PARENT_SCOPE)
    return()
  endif()
  file(MAKE_DIRECTORY ${dir} ${dir}-objects)
  set(src ${ZURIN_PE_FIXTURE_SOURCES})
  # name|64 or 32|resource script or "-"|C source|extra flags
  set(fixtures
    "browser64.exe|64|browser.rc|program.c|"
    "browser64-v2.exe|64|browser2.rc|program.c|"
    "tool32.exe|32|tool32.rc|program.c|"
    "library64.dll|64|library.rc|library.c|-shared"
    "fallback32.exe|32|fallback.rc|program.c|"
    "plain64.exe|64|-|program.c|")
  set(outputs "")
  foreach(fixture IN LISTS fixtures)
    string(REPLACE "|" ";" parts "${fixture}")
    list(GET parts 0 name)
    list(GET parts 1 bits)
    list(GET parts 2 rc)
    list(GET parts 3 c_source)
    list(LENGTH parts count)
    set(extra "")
    if(count GREATER 4)
      list(GET parts 4 extra)
    endif()
    if(bits STREQUAL "64")
      set(cc ${ZURIN_MINGW64_CC})
      set(rc_target pe-x86-64)
    else()
      set(cc ${ZURIN_MINGW32_CC})
      set(rc_target pe-i386)
    endif()
    set(inputs ${src}/${c_source})
    set(res_commands "")
    set(objects ${src}/${c_source})
    if(NOT rc STREQUAL "-")
      set(res ${dir}-objects/${name}.res)
      set(res_commands COMMAND ${ZURIN_WINDRES} -F ${rc_target} ${src}/${rc} -O coff -o ${res})
      list(APPEND inputs ${src}/${rc})
      list(APPEND objects ${res})
    endif()
    add_custom_command(OUTPUT ${dir}/${name}
      ${res_commands}
      COMMAND ${cc} -s -O2 -Wl,--no-insert-timestamp ${extra} -o ${dir}/${name} ${objects}
      DEPENDS ${inputs}
      COMMENT "Building the Windows fixture ${name}"
      VERBATIM)
    list(APPEND outputs ${dir}/${name})
  endforeach()
  add_custom_target(zurin_pe_fixtures ALL DEPENDS ${outputs})
  set_property(GLOBAL PROPERTY ZURIN_PE_FIXTURES_DIR ${dir})
  set(ZURIN_PE_FIXTURES ${dir} PARENT_SCOPE)
endfunction()
