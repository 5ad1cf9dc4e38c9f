# ZURIN_SANITIZER chooses the sanitizer the whole build is instrumented with:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
# (empty: none). The asan, tsan and fuzz presets set it; nothing else in the
# build looks at compiler flags to find out.
set(ZURIN_SANITIZER "" CACHE STRING "Sanitizer to build with: address, thread, or empty for none")
set_property(CACHE ZURIN_SANITIZER PROPERTY STRINGS "" address thread)

if(ZURIN_SANITIZER STREQUAL "address")
  set(ZURIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
elseif(ZURIN_SANITIZER STREQUAL "thread")
  set(ZURIN_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT ZURIN_SANITIZER STREQUAL "")
  message(FATAL_ERROR "ZURIN_SANITIZER must be address, thread or empty, not '${ZURIN_SANITIZER}'")
endif()

if(ZURIN_SANITIZER_FLAGS)
  add_compile_options(${ZURIN_SANITIZER_FLAGS})
  add_link_options(${ZURIN_SANITIZER_FLAGS})
endif()
# The fuzz targets link libFuzzer's main themselves; everything else is only
# instrumented for it.
if(ZURIN_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
