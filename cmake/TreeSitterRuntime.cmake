# The tree-sitter parsing runtime pinned in scripts/tree-sitter.lock, unpacked by scripts/setup into
# the grammar cache and built here as a static library (`quarn_tree_sitter`) with hidden symbols, so
# the application carries its own copy and no system libtree-sitter is ever loaded beside it.
include(${CMAKE_CURRENT_LIST_DIR}/PinnedSources.cmake)
set(runtime_lock ${CMAKE_SOURCE_DIR}/scripts/tree-sitter.lock)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${runtime_lock})
file(STRINGS ${runtime_lock} runtime_lines REGEX "^[^#]")
list(LENGTH runtime_lines runtime_count)
if(NOT runtime_count EQUAL 1)
  message(FATAL_ERROR "${runtime_lock} must pin exactly one runtime.")
endif()
quarn_pinned_source("${runtime_lines}" runtime)
set(QUARN_TREE_SITTER_INCLUDE ${runtime_SOURCES}/include)
# The runtime's own headers, for the one unit that copies a language with its layout.
set(QUARN_TREE_SITTER_PRIVATE_INCLUDE ${runtime_SOURCES}/src)
add_library(quarn_tree_sitter STATIC ${runtime_SOURCES}/src/lib.c)
target_include_directories(quarn_tree_sitter SYSTEM PUBLIC ${QUARN_TREE_SITTER_INCLUDE})
target_include_directories(quarn_tree_sitter PRIVATE ${runtime_SOURCES}/src)
target_compile_definitions(quarn_tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
# Third-party code: its warnings are not ours.
target_compile_options(quarn_tree_sitter PRIVATE -w -O2)
set_target_properties(quarn_tree_sitter PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
