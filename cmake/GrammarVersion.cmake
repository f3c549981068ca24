# The tree-sitter runtime refuses a grammar whose language version lies outside the range its header
# declares, and it would only say so when a document of that language opens. The build checks it.
#
# quarn_check_grammar_version(<parser.c> <label> <runtime api.h>) stops with a message naming the
# grammar when its LANGUAGE_VERSION is outside the runtime's range. Run as a script with
# -DPARSER=... -DLABEL=... -DRUNTIME_HEADER=... it does the same check on its own.
function(quarn_check_grammar_version parser label runtime_header)
  file(STRINGS "${runtime_header}" runtime_lines REGEX "^#define TREE_SITTER_(MIN_COMPATIBLE_)?LANGUAGE_VERSION ")
  string(REGEX MATCH "TREE_SITTER_LANGUAGE_VERSION ([0-9]+)" _ "${runtime_lines}")
  set(newest "${CMAKE_MATCH_1}")
  string(REGEX MATCH "TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION ([0-9]+)" _ "${runtime_lines}")
  set(oldest "${CMAKE_MATCH_1}")
  if(newest STREQUAL "" OR oldest STREQUAL "")
    message(FATAL_ERROR "Could not read the language versions of the tree-sitter runtime from ${runtime_header}.")
  endif()

  file(STRINGS "${parser}" parser_lines REGEX "^#define LANGUAGE_VERSION ")
  string(REGEX MATCH "LANGUAGE_VERSION ([0-9]+)" _ "${parser_lines}")
  set(version "${CMAKE_MATCH_1}")
  if(version STREQUAL "")
    message(FATAL_ERROR "Grammar ${label}: ${parser} declares no LANGUAGE_VERSION.")
  endif()
  if(version GREATER newest OR version LESS oldest)
    message(FATAL_ERROR
      "Grammar ${label} declares language version ${version} in ${parser}, but the tree-sitter "
      "runtime accepts versions ${oldest} to ${newest}. Pin a release whose parser.c declares "
      "version ${newest} or lower in scripts/grammars.lock.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND PARSER)
  quarn_check_grammar_version("${PARSER}" "${LABEL}" "${RUNTIME_HEADER}")
endif()
