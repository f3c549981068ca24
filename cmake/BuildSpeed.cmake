# What makes a build fast on a developer's machine: a compiler cache, a fast linker, precompiled
# standard, Qt and GoogleTest headers, and test programs without debug information. Each is used
# only where the machine has it and can be turned off.

# The compiler cache. Precompiled headers are cached only with these sloppiness settings: the
# header's own macros and __TIME__ are part of the precompiled file it hashes, and that file is
# always newer than the compilations that read it.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(QUARN_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${QUARN_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUARN_CCACHE_LAUNCHER})
endif()

# mold links the test programs and the application in a fraction of the time of ld.
option(QUARN_USE_MOLD "Link with mold where it is installed" ON)
if(QUARN_USE_MOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold QUARN_HAVE_MOLD)
  if(QUARN_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
    set(QUARN_LINKS_WITH_MOLD ON)
  endif()
endif()

# Test and benchmark programs are run far more often than debugged: compiled without debug
# information they take a third less compile time and a fraction of the disk. On, they keep it (a
# sanitizer build always does, for its reports). ld also leaves out the libraries' debug
# information when linking them; mold links it in under a second, and its --strip-debug would drop
# the symbols that profiles and backtraces need.
option(QUARN_TEST_DEBUG_INFO "Keep debug information in the test and benchmark programs" OFF)
function(quarn_test_program target)
  if(NOT QUARN_TEST_DEBUG_INFO AND NOT QUARN_SANITIZE)
    target_compile_options(${target} PRIVATE -g0)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT QUARN_LINKS_WITH_MOLD)
      target_link_options(${target} PRIVATE -Wl,--strip-debug)
    endif()
  endif()
endfunction()

# Headers almost every file of a target parses, compiled once per target. Only system headers: a
# project header here would rebuild the whole target whenever it changed.
option(QUARN_PRECOMPILED_HEADERS "Precompile the standard, Qt and GoogleTest headers" ON)
set(QUARN_PCH_STANDARD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>)
set(QUARN_PCH_QT
  <QApplication> <QCheckBox> <QColor> <QComboBox> <QEvent> <QHBoxLayout> <QKeyEvent> <QLabel>
  <QLineEdit> <QMenu> <QMouseEvent> <QObject> <QPainter> <QPointer> <QPushButton> <QString>
  <QTimer> <QVBoxLayout> <QWidget>)
set(QUARN_PCH_TESTS <gmock/gmock.h> <gtest/gtest.h>)
# kinds: any of STANDARD, QT, TESTS.
function(quarn_precompile target)
  if(NOT QUARN_PRECOMPILED_HEADERS)
    return()
  endif()
  set(headers "")
  foreach(kind IN LISTS ARGN)
    list(APPEND headers ${QUARN_PCH_${kind}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # With GoogleTest's and the standard headers precompiled, GCC 12 reports the standard library's
  # own string copies, inlined into test bodies, as out of bounds or overflowing: the exemption of
  # system headers is lost on the way. Production code keeps these warnings.
  if("TESTS" IN_LIST ARGN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()
