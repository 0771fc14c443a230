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

# kestry_module(<name> ALIAS <ns::name> [DEPS <targets>...])
# Builds src/*.cpp of the current directory into a static library whose public
# headers live in include/, then adds the tests and benches of the module.
function(kestry_module name)
  cmake_parse_arguments(ARG "" "ALIAS" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(sources)
    kestry_compile_options(${name})
  endif()
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(tests)
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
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

# kestry_network_sources(<files>...)
# Marks sources that instantiate the networking libraries' composed
# operations. The undefined-behaviour sanitizer more than doubles their
# compile time, so they are built with the address sanitizer alone.
function(kestry_network_sources)
  if("undefined" IN_LIST KESTRY_SANITIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
  endif()
endfunction()
