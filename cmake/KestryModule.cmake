# Helpers shared by every module: one static library, one GoogleTest binary,
# and (with KESTRY_BENCHMARKS) one Google Benchmark program per module.

# Floating-point contraction is off everywhere: change detection compares
# float results bit for bit, so a fused multiply-add in one build and not in
# another would make the same inputs look changed.
function(kestry_compile_options target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -ffp-contract=off>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${KESTRY_WERROR}>>:-Werror>)
endfunction()

# kestry_module(<name> ALIAS <ns::name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#               [TEST_DEPS <targets>...] [THREAD_TESTS <globs>...])
# Builds src/*.cpp of the current directory into a static library whose public
# headers live in include/, then adds the tests and benches of the module.
# THREAD_TESTS names the test files that exercise threads: the thread
# sanitizer build compiles only those into the module's test program.
function(kestry_module name)
  cmake_parse_arguments(ARG "" "ALIAS" "DEPS;PRIVATE_DEPS;TEST_DEPS;THREAD_TESTS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    kestry_compile_options(${name})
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
    add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1)
  endif()

  file(GLOB_RECURSE benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benches/*.cpp")
  if(benches AND KESTRY_BENCHMARKS)
    add_executable(${name}_benches ${benches})
    target_link_libraries(${name}_benches PRIVATE ${name} benchmark::benchmark benchmark::benchmark_main)
    kestry_compile_options(${name}_benches)
  endif()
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
# compile time, so they are built with the address sanitizer alone.
function(kestry_network_sources)
  if("undefined" IN_LIST KESTRY_SANITIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
  endif()
endfunction()
