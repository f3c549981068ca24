# The tree-sitter grammars pinned in scripts/grammars.lock, unpacked by scripts/setup into the
# grammar cache. JSON becomes a static library linked into core; every other grammar becomes
# libCGrammar<name>.so beside the program, exporting only its tree_sitter_<name> entry point. A file
# listed in scripts/grammar-patches.lock is compiled from its patched copy in the build folder.
include(${CMAKE_CURRENT_LIST_DIR}/GrammarVersion.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/GrammarPatches.cmake)

if(DEFINED ENV{QUARN_GRAMMAR_CACHE})
  set(default_cache "$ENV{QUARN_GRAMMAR_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_cache "$ENV{XDG_CACHE_HOME}/quarn/grammars")
else()
  set(default_cache "$ENV{HOME}/.cache/quarn/grammars")
endif()
set(QUARN_GRAMMAR_CACHE "${default_cache}" CACHE PATH "Where scripts/setup unpacks the grammar sources")

include(${CMAKE_CURRENT_LIST_DIR}/TreeSitterRuntime.cmake)
set(lock ${CMAKE_SOURCE_DIR}/scripts/grammars.lock)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock})
file(STRINGS ${lock} lock_lines)

set(QUARN_RUNTIME_GRAMMARS "")
foreach(line IN LISTS lock_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  quarn_pinned_source("${line}" grammar)
  set(name ${grammar_NAME})
  set(package ${grammar_PACKAGE})
  set(version ${grammar_VERSION})
  set(src ${grammar_SOURCES})
  quarn_check_grammar_version(${src}/parser.c "${package} ${version}" ${QUARN_TREE_SITTER_INCLUDE}/tree_sitter/api.h)
  set(files ${src}/parser.c)
  if(EXISTS ${src}/scanner.c)
    list(APPEND files ${src}/scanner.c)
  endif()
  quarn_patch_grammar_sources(${name} ${src} files)

  set(target CGrammar${name})
  if(name STREQUAL "JSON")
    add_library(${target} STATIC ${files})
  else()
    add_library(${target} SHARED ${files})
    list(APPEND QUARN_RUNTIME_GRAMMARS ${target})
    # A library with an unresolved symbol would only fail when it is opened; fail the link instead.
    target_link_options(${target} PRIVATE -Wl,-z,defs)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  # Each grammar compiles against the parser header it was generated with. Third-party code: its
  # warnings are not ours, and debug information for generated tables only slows the build.
  target_include_directories(${target} PRIVATE ${src})
  target_compile_options(${target} PRIVATE -w -g0 -O2)
  set_target_properties(${target} PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
endforeach()

add_custom_target(quarn_grammars)
add_dependencies(quarn_grammars ${QUARN_RUNTIME_GRAMMARS})
