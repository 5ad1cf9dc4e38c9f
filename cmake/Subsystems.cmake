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
