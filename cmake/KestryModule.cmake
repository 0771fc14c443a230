# Helpers shared by every module: one static library, one GoogleTest binary,
# and (with KESTRY_BENCHMARKS) one Google Benchmark program per module.

# Batches: the sources of a library and of a test program are compiled a few
# at a time, each batch as one translation unit that includes its files. A
# file's own code is a small part of its compile; most of it goes to the
# headers it shares with its neighbours and to the templates they all
# instantiate, which a batch parses and generates once. Each file must
# therefore be fine beside others: helpers that only it uses live in a
# namespace of its own (tests) or an anonymous one with distinct names.
option(KESTRY_UNITY "Compile sources in batches of several files" ON)
set(KESTRY_UNITY_LIBRARY_BATCH 12 CACHE STRING "Sources of a library compiled as one unit")
set(KESTRY_UNITY_TEST_BATCH 16 CACHE STRING "Test sources compiled as one unit")
# A batch also ends before its sources pass this many bytes, so that a few
# large files do not make one unit that compiles for over three minutes. Each
# unit parses the engine's common headers and instantiates their templates
# anew, so fewer, larger units cost less in all: what counts on CI's two cores.
# Test files instantiate less of their own per byte than library files, so
# their batches take more of them.
set(KESTRY_UNITY_BATCH_BYTES 160000 CACHE STRING "Most bytes of library source in one batch")
set(KESTRY_UNITY_TEST_BATCH_BYTES 256000 CACHE STRING "Most bytes of test source in one batch")

# Floating-point contraction is off everywhere: change detection compares
# float results bit for bit, so a fused multiply-add in one build and not in
# another would make the same inputs look changed.
# Clang warns of a template used where its definition is not visible: such a
# use links only while another unit of the program happens to emit the same
# instance, which an optimising GCC, inlining it there, does not.
function(kestry_compile_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -ffp-contract=off>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-Wundefined-func-template>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${KESTRY_WERROR}>>:-Werror>)
endfunction()

# kestry_library_options(<target>)
# The engine's threads (the render thread, the task pools' workers) may still run while the
# program's exit handlers destroy its statics, so a library keeps no static whose destructor runs
# at exit: Clang names each one (-Wexit-time-destructors). Such values live in
# platform::base::NeverDestroyed (platform/base/never_destroyed.hpp), which also says how a
# harmless one is let through.
function(kestry_library_options target)
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-Wexit-time-destructors>)
endfunction()

# kestry_module(<name> ALIAS <ns::name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#               [TEST_DEPS <targets>...] [THREAD_TESTS <globs>...]
#               [UNITY_BATCH <n>] [TEST_UNITY_BATCH <n>]
#               [PRECOMPILE <headers>...] [TEST_PRECOMPILE <headers>...]
#               [PRECOMPILE_FROM <image>] [TEST_PRECOMPILE_FROM <image>])
# Builds src/*.cpp of the current directory into a static library whose public
# headers live in include/, then adds the tests and benches of the module.
# THREAD_TESTS names the test files that exercise threads: the thread
# sanitizer build compiles only those into the module's test program.
# UNITY_BATCH and TEST_UNITY_BATCH set how many sources of the library and of
# the tests are compiled as one unit (1: each alone); a module whose files are
# heavy on their own code gains little from batches and takes smaller ones.
# PRECOMPILE and TEST_PRECOMPILE name the headers that most units of the
# library and of the tests include (see kestry_precompile); PRECOMPILE_FROM and
# TEST_PRECOMPILE_FROM start them from a shared image instead (see
# kestry_precompile_image).
function(kestry_module name)
  cmake_parse_arguments(ARG "" "ALIAS;UNITY_BATCH;TEST_UNITY_BATCH;PRECOMPILE_FROM;TEST_PRECOMPILE_FROM"
                        "DEPS;PRIVATE_DEPS;TEST_DEPS;THREAD_TESTS;PRECOMPILE;TEST_PRECOMPILE" ${ARGN})
  if(NOT DEFINED ARG_UNITY_BATCH)
    set(ARG_UNITY_BATCH ${KESTRY_UNITY_LIBRARY_BATCH})
  endif()
  if(NOT DEFINED ARG_TEST_UNITY_BATCH)
    set(ARG_TEST_UNITY_BATCH ${KESTRY_UNITY_TEST_BATCH})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kestry_compile_options(${name})
    kestry_library_options(${name})
    kestry_unity(${name} ${ARG_UNITY_BATCH} ${KESTRY_UNITY_BATCH_BYTES})
    if(ARG_PRECOMPILE)
      kestry_precompile(${name} ${ARG_PRECOMPILE})
    elseif(ARG_PRECOMPILE_FROM)
      kestry_precompile_from(${name} ${ARG_PRECOMPILE_FROM})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(ARG_THREAD_TESTS AND "thread" IN_LIST KESTRY_SANITIZE)
    list(TRANSFORM ARG_THREAD_TESTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    file(GLOB tests CONFIGURE_DEPENDS ${ARG_THREAD_TESTS})
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src"
                                                     "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    kestry_compile_options(${name}_tests)
    kestry_unity(${name}_tests ${ARG_TEST_UNITY_BATCH} ${KESTRY_UNITY_TEST_BATCH_BYTES})
    if(ARG_TEST_PRECOMPILE)
      kestry_precompile(${name}_tests <gtest/gtest.h> ${ARG_TEST_PRECOMPILE})
    elseif(ARG_TEST_PRECOMPILE_FROM)
      kestry_precompile_from(${name}_tests ${ARG_TEST_PRECOMPILE_FROM})
    endif()
    kestry_add_test(${name} ${name}_tests --gtest_brief=1)
  endif()

  file(GLOB_RECURSE benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benches/*.cpp")
  if(benches AND KESTRY_BENCHMARKS)
    add_executable(${name}_benches ${benches})
    target_link_libraries(${name}_benches PRIVATE ${name} benchmark::benchmark benchmark::benchmark_main)
    kestry_compile_options(${name}_benches)
  endif()
endfunction()

# kestry_precompile(<target> <headers>...)
# With KESTRY_PCH, compiles the headers once for the target, and each of its
# units starts from that image instead of parsing them again. In the heaviest
# test batches a quarter of the compile went to parsing the engine's common
# headers and instantiating their templates, which the image holds too. Clang
# only: its images are the same on every run (no time stamp), so the compiler
# cache hits the units that load one; GCC writes a different one each time.
# The list is the few headers through which most units reach the rest.
function(kestry_precompile target)
  if(KESTRY_PCH AND ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Xclang -fno-pch-timestamp>)
  endif()
endfunction()

# kestry_precompile_image(<image> HEADERS <headers>... DEPS <targets>... [FUZZ_INSTRUMENTED])
# kestry_precompile_from(<target> <image>)
# An image of its own costs a target a compile of its headers (8 to 15 s for
# the engine's common ones), which a target of one or two units barely wins
# back. A shared image is compiled once, by the object library <image> that
# links <DEPS> (so that it sees their headers and definitions), and every
# target that names it starts its units from it. Such a target is built with
# the image's options and links what the headers need. Clang refuses an image
# built with other sanitizers than the unit's, so an image for libraries that
# the fuzz targets instrument carries that instrumentation too
# (FUZZ_INSTRUMENTED), and a target whose instrumentation differs from its
# image's compiles without it. The networking sources, compiled without
# UBSan, skip any image (kestry_network_sources).
function(kestry_precompile_image image)
  cmake_parse_arguments(ARG "FUZZ_INSTRUMENTED" "" "HEADERS;DEPS" ${ARGN})
  if(NOT KESTRY_PCH)
    return()
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${image}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Generated by the build: the unit that compiles a shared precompiled image.\n")
  add_library(${image} OBJECT "${source}")
  target_link_libraries(${image} PRIVATE ${ARG_DEPS})
  kestry_compile_options(${image})
  if(NOT image MATCHES "_test_")
    kestry_library_options(${image})
  endif()
  if(ARG_FUZZ_INSTRUMENTED AND KESTRY_FUZZ)
    target_compile_options(${image} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  kestry_precompile(${image} ${ARG_HEADERS})
endfunction()

function(kestry_precompile_from target image)
  if(KESTRY_PCH)
    # Once the whole tree is read: the image must exist by then (the app's own tests name it before
    # it is defined), and the fuzz targets have marked the libraries they instrument. A deferred call
    # expands its arguments when it runs: spell them in.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _kestry_precompile_reuse [[${target}]] [[${image}]])")
  endif()
endfunction()

function(_kestry_precompile_reuse target image)
  foreach(t IN ITEMS ${target} ${image})
    get_target_property(options ${t} COMPILE_OPTIONS)
    if("-fsanitize=fuzzer-no-link" IN_LIST options)
      list(APPEND instrumented ${t})
    endif()
  endforeach()
  list(LENGTH instrumented count)
  if(count EQUAL 1)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${image})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Xclang -fno-pch-timestamp>)
endfunction()

# kestry_optimize_unoptimized(<target>)
# Compiles a library at -O1 in builds that are otherwise unoptimised (the dev
# preset), for libraries whose code hundreds of tests run: at -O0 under the
# sanitizers their string and container code, never inlined, runs more than
# twice as slowly. The shader translator and composer cost 113 s more CPU to
# build at -O1, and the PBR tests alone ran 113 s faster.
# The thread-sanitizer build runs none of their tests and keeps -O0.
function(kestry_optimize_unoptimized target)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  if(CMAKE_CXX_FLAGS_${type} MATCHES "-O0" AND NOT "thread" IN_LIST KESTRY_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O1>)
  endif()
endfunction()

# kestry_test_cost(<test>...)
#
# A fresh build tree runs its tests in the order they were declared, and the longest programs come
# last: on two cores they ran at the end of the test stage, the longest alone. The seconds each of
# them takes under the dev preset (on 15 cores) become its COST, which makes ctest start the longest
# first; later runs of the same tree order by the times ctest measured itself.
set(KESTRY_TEST_COSTS kelvra_pbr=393 kelvra_internal=331 ostrel_client_walk=170 ostrel_client=127
    kelvra_core_pipeline=73 platform_shader=57 kelvra_mikktspace=47 kelvra_render=44 shadeloom=40
    ostrel_client_report=39 kelvra_gltf=32 ostrel_app=20)
function(kestry_test_cost)
  foreach(test IN LISTS ARGN)
    foreach(entry IN LISTS KESTRY_TEST_COSTS)
      if(entry MATCHES "^${test}=(.+)$")
        set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
endfunction()

# kestry_add_test(<name> <program> <arguments>...)
# Adds a GoogleTest program as the test <name>, or, when its cost is over
# KESTRY_TEST_SHARD_SECONDS, as the tests <name>/0 ... <name>/<n-1>, each of
# which runs every n-th of its cases: on two cores a long program would
# otherwise run for many minutes, alone at the end of the stage.
set(KESTRY_TEST_SHARD_SECONDS 60 CACHE STRING "Cost of a test program above which it runs in shards")
function(kestry_add_test name)
  set(cost 0)
  foreach(entry IN LISTS KESTRY_TEST_COSTS)
    if(entry MATCHES "^${name}=(.+)$")
      set(cost ${CMAKE_MATCH_1})
    endif()
  endforeach()
  math(EXPR shards "(${cost} + ${KESTRY_TEST_SHARD_SECONDS} - 1) / ${KESTRY_TEST_SHARD_SECONDS}")
  if(shards LESS 2)
    add_test(NAME ${name} COMMAND ${ARGN})
    kestry_test_cost(${name})
    set_property(GLOBAL PROPERTY KESTRY_TESTS_OF_${name} ${name})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  math(EXPR shard_cost "${cost} / ${shards}")
  set(names "")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}/${shard} COMMAND ${ARGN})
    set_tests_properties(${name}/${shard} PROPERTIES COST ${shard_cost}
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
    list(APPEND names ${name}/${shard})
  endforeach()
  set_property(GLOBAL PROPERTY KESTRY_TESTS_OF_${name} ${names})
endfunction()

# kestry_test_properties(<name> PROPERTIES <property> <value>...)
# Sets properties of a module's test program, on each of its shards when it has them.
function(kestry_test_properties name)
  get_property(tests GLOBAL PROPERTY KESTRY_TESTS_OF_${name})
  set_tests_properties(${tests} ${ARGN})
endfunction()

# kestry_source_paths(<file> <NAME=path>...)
# Hands absolute paths (programs a test starts, data folders, output folders)
# to the one source file that uses them. They differ from checkout to
# checkout, so a definition of them misses the compiler cache: on the file
# alone, the rest of the target still hits.
function(kestry_source_paths file)
  set_property(SOURCE ${file} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()

# kestry_network_sources(<files>...)
# Marks sources that instantiate the networking libraries' composed
# operations. The undefined-behaviour sanitizer more than doubles their
# compile time, so they are built with the address sanitizer alone. Each is
# heavy enough to be a unit of its own.
function(kestry_network_sources)
  set_property(SOURCE ${ARGN} PROPERTY KESTRY_UNITY_ALONE ON)
  set_property(SOURCE ${ARGN} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  if("undefined" IN_LIST KESTRY_SANITIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
  endif()
endfunction()

# kestry_unity(<target> <batch size> [<batch bytes>])
# Once the directory is read (so that the per-file settings above are known),
# replaces the target's .cpp sources by batches of up to <batch size> files
# and <batch bytes> (KESTRY_UNITY_BATCH_BYTES when not given) in path order. A file with definitions or
# options of its own, or marked KESTRY_UNITY_ALONE, stays a unit of its own.
# The batch files include their sources by paths relative to the build folder,
# so that the compiler cache finds them again from another checkout.
function(kestry_unity target size)
  set(bytes ${KESTRY_UNITY_BATCH_BYTES})
  if(ARGC GREATER 2)
    set(bytes ${ARGV2})
  endif()
  if(KESTRY_UNITY AND size GREATER 1)
    # A deferred call expands its arguments when it runs, after this function's
    # variables are gone: spell the values into the call.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _kestry_unity_batches [[${target}]] [[${size}]] [[${bytes}]])")
  endif()
endfunction()

# Writes the files in `batch` as one unit of `target` (a single file stays as
# it is) and starts the next batch.
macro(_kestry_unity_flush)
  list(LENGTH batch length)
  if(length GREATER 1)
    set(content "// Generated by the build: these sources compiled as one unit.\n")
    foreach(member IN LISTS batch)
      file(RELATIVE_PATH relative "${unity_dir}" "${member}")
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(unit "${unity_dir}/batch_${index}.cpp")
    file(CONFIGURE OUTPUT "${unit}" CONTENT "${content}" @ONLY)
    set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${unit}")
    math(EXPR index "${index} + 1")
  endif()
  set(batch "")
  set(batch_bytes 0)
endmacro()

function(_kestry_unity_batches target size max_bytes)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}")
  set(index 0)
  set(batch "")
  set(batch_bytes 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
    get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
    get_source_file_property(options "${source}" COMPILE_OPTIONS)
    get_source_file_property(alone "${source}" KESTRY_UNITY_ALONE)
    if(NOT source MATCHES "\\.cpp$" OR definitions OR options OR alone)
      continue()
    endif()
    file(SIZE "${source}" bytes)
    math(EXPR next_bytes "${batch_bytes} + ${bytes}")
    if(batch AND next_bytes GREATER max_bytes)
      _kestry_unity_flush()
    endif()
    list(APPEND batch "${source}")
    math(EXPR batch_bytes "${batch_bytes} + ${bytes}")
    list(LENGTH batch length)
    if(length EQUAL size)
      _kestry_unity_flush()
    endif()
  endforeach()
  _kestry_unity_flush()
endfunction()
