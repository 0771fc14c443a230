# What makes the build fast: a compiler cache shared by every checkout of the
# tree, a fast linker, and two precompiled headers (one for the libraries, one
# for the test programs) that every module reuses.

option(KESTRY_CCACHE "Compile through ccache when it is installed" ON)
option(KESTRY_MOLD "Link with mold when it is installed" ON)

# ccache hashes paths relative to the source root and leaves the working
# directory out, so a fresh clone in another folder hits what a build of the
# work tree stored, debug information included. The precompiled headers are
# cached too; that needs the two sloppiness settings below.
find_program(KESTRY_CCACHE_PROGRAM ccache)
set(KESTRY_CCACHE_MAXSIZE "20G" CACHE STRING "Size of the compiler cache: the dev, tsan and fuzz builds together")
if(KESTRY_CCACHE AND KESTRY_CCACHE_PROGRAM)
  set(KESTRY_LAUNCHER
      "${CMAKE_COMMAND}" -E env
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      "CCACHE_MAXSIZE=${KESTRY_CCACHE_MAXSIZE}"
      "${KESTRY_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRY_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRY_LAUNCHER})
  message(STATUS "Compiling through ${KESTRY_CCACHE_PROGRAM}")
endif()

find_program(KESTRY_MOLD_PROGRAM ld.mold)
if(KESTRY_MOLD AND KESTRY_MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
  message(STATUS "Linking with ${KESTRY_MOLD_PROGRAM}")
endif()

# The headers nearly every source of the tree parses: the standard library
# parts the engine uses, Abseil's containers and fmt. A world header alone
# pulls in 150,000 lines of them; compiled once, each source loads them in a
# fraction of a second. The test programs add the test framework.
option(KESTRY_PCH "Compile the shared headers once into precompiled headers" ON)
set(KESTRY_TEST_FLAGS "" CACHE STRING "Extra compile flags of the test programs")
set(KESTRY_PCH_HEADERS
    <algorithm> <array> <atomic> <cassert> <chrono> <cmath> <compare> <concepts> <condition_variable>
    <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <exception> <functional> <initializer_list>
    <iterator> <limits> <map> <memory> <mutex> <new> <optional> <set> <span> <string> <string_view>
    <thread> <tuple> <type_traits> <typeindex> <typeinfo> <unordered_map> <unordered_set> <utility>
    <variant> <vector>
    <absl/container/flat_hash_map.h> <absl/container/flat_hash_set.h> <absl/container/inlined_vector.h>
    <fmt/format.h>)
set(KESTRY_TEST_PCH_HEADERS <gmock/gmock.h> <gtest/gtest.h> ${KESTRY_PCH_HEADERS})

# kestry_precompiled_header_targets(): the two targets that compile the shared
# headers, with the flags of the libraries and of the test programs. Called
# once the global compile options are set, so they match their users'.
function(kestry_precompiled_header_targets)
  if(NOT KESTRY_PCH)
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/kestry_pch.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiles the shared precompiled headers.\n")
  endif()
  add_library(kestry_pch OBJECT "${source}")
  kestry_compile_options(kestry_pch)
  kestry_pch_uses(kestry_pch)
  target_precompile_headers(kestry_pch PRIVATE ${KESTRY_PCH_HEADERS})

  add_library(kestry_test_pch OBJECT "${source}")
  kestry_test_options(kestry_test_pch)
  kestry_pch_uses(kestry_test_pch)
  target_link_libraries(kestry_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(kestry_test_pch PRIVATE ${KESTRY_TEST_PCH_HEADERS})
endfunction()

# The libraries whose headers are precompiled; their definitions (FMT_SHARED)
# must be the same in every source that loads the result.
function(kestry_pch_uses target)
  target_link_libraries(${target} PRIVATE fmt::fmt absl::flat_hash_map absl::flat_hash_set absl::inlined_vector)
endfunction()

# kestry_precompiled_header(<target> LIBRARY|TEST SHARED|OWN)
function(kestry_precompiled_header target kind mode)
  if(NOT KESTRY_PCH)
    return()
  endif()
  kestry_pch_uses(${target})
  if(kind STREQUAL "TEST")
    set(shared kestry_test_pch)
    set(headers ${KESTRY_TEST_PCH_HEADERS})
  else()
    set(shared kestry_pch)
    set(headers ${KESTRY_PCH_HEADERS})
  endif()
  if(mode STREQUAL "OWN")
    target_precompile_headers(${target} PRIVATE ${headers})
  else()
    target_precompile_headers(${target} REUSE_FROM ${shared})
  endif()
endfunction()
