# The library's layers. Each subsystem folder of src/ is an object library
# that sees only its own headers and those of the subsystems it builds on:
#
#   common <- sigdb <- engine <- query, ident
#   common <- sigdb <- update
#
# A subsystem's headers are reached as "<name>/<header>.h" through an include
# root of its own, <build>/include-roots/<name>, which holds one link, <name>,
# to the folder. A subsystem's include root travels only along its links, so
# an include of a layer above (or beside) does not resolve and fails to build.
set(ZURIN_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# zurin_subsystem(<name> SOURCES ... [DEPENDS <subsystem>...] [LIBS ...])
function(zurin_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(root ${ZURIN_INCLUDE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)

  add_library(zurin_${name} OBJECT ${ARG_SOURCES})
  target_include_directories(zurin_${name} PUBLIC ${root})
  list(TRANSFORM ARG_DEPENDS PREPEND zurin_)
  # Object libraries linked to each other pass on include paths only; the
  # objects themselves are collected once, into the libraries below.
  target_link_libraries(zurin_${name} PUBLIC ${ARG_DEPENDS}
                                      PRIVATE zurin_library_flags ${ARG_LIBS})
endfunction()

# The program's side: src/delta (the delta engine) and src/produce (the
# database model and its files) are static libraries outside libzurin.so,
# held to include roots the same way. A part sees its own headers and those
# of the subsystems and parts it names, through their include roots, and no
# more: not src/ as a whole, not the program. The library's objects come
# from the internal archive, linked without its include paths.
#
# zurin_part(<name> SOURCES ... [DEPENDS <subsystem or part>...] [LIBS ...]
#            [EXCEPTIONS])
# A part is built with the library's flags (no exceptions, no RTTI) unless
# EXCEPTIONS says that it reports failures by throwing.
function(zurin_part name)
  cmake_parse_arguments(ARG "EXCEPTIONS" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(flags zurin_library_flags)
  if(ARG_EXCEPTIONS)
    set(flags zurin_warnings_common)
  endif()
  set(root ${ZURIN_INCLUDE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)

  add_library(zurin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(zurin_${name} PUBLIC ${root})
  foreach(dep IN LISTS ARG_DEPENDS)
    # A subsystem's include paths, not its objects: linked directly, an
    # object library's objects would go into this archive as well. A part
    # below is an archive of its own, linked.
    target_include_directories(zurin_${name} PUBLIC
      $<TARGET_PROPERTY:zurin_${dep},INCLUDE_DIRECTORIES>)
    get_target_property(dep_type zurin_${dep} TYPE)
    if(dep_type STREQUAL "STATIC_LIBRARY")
      target_link_libraries(zurin_${name} PUBLIC zurin_${dep})
    endif()
  endforeach()
  set_property(TARGET zurin_${name} PROPERTY ZURIN_DEPENDS ${ARG_DEPENDS})
  target_link_libraries(zurin_${name}
    PUBLIC $<LINK_ONLY:zurin_internal>
    PRIVATE ${flags} ${ARG_LIBS})
endfunction()
