# Helpers that every folder uses to declare its tests, benchmarks and fuzz targets.
#
#   dm_native_test(name SOURCES a.cpp ... LIBS lib ...)   native GoogleTest, under sanitizers
#   dm_target_test(name [WM|WM_TOO] SOURCES a.cpp ... LIBS lib ...)   cross-built GoogleTest, run under Wine
#                                                   (WM: label wm, run under a window manager; WM_TOO:
#                                                   on a bare display and once more, NAME_wm, under one)
#   dm_benchmark(name SOURCES ... LIBS ...)               Google Benchmark (native, -O2)
#   dm_fuzz_target(name SOURCES ... LIBS ...)             libFuzzer target (native, clang)
#
# Target tests get a main that turns a crash into exit code 139 (Wine's crash dialog would
# otherwise wait forever on the invisible display) and are registered one per executable, run
# through tests/support/run-under-wine (which says when it runs a program a second time).

set(DM_TEST_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")

function(dm_native_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(DM_TARGET OR DM_FUZZ OR NOT DM_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE DM_TEST_DATA_DIR="${DM_TEST_DATA_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS native)
endfunction()

function(dm_target_test name)
  cmake_parse_arguments(T "WM;WM_TOO" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DM_TARGET OR NOT DM_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/target_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest)
  target_compile_definitions(${name} PRIVATE DM_TEST_DATA_DIR="${DM_TEST_DATA_DIR}")
  target_link_options(${name} PRIVATE -municode)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-under-wine $<TARGET_FILE:${name}>)
  # scripts/test runs the tests labelled wm in a display of their own with openbox (DM_WM).
  set(labels target)
  if(T_WM)
    list(APPEND labels wm)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "${labels}")
  # WM_TOO: the same program once more, as NAME_wm, under openbox (keys and dialogs, whose
  # faults differ with and without a window manager).
  if(T_WM_TOO)
    add_test(NAME ${name}_wm COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-under-wine $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_wm PROPERTIES TIMEOUT 300 LABELS "target;wm")
  endif()
endfunction()

function(dm_benchmark name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(DM_TARGET OR NOT DM_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY DM_BENCHMARKS ${name})
endfunction()

function(dm_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DM_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY DM_FUZZ_TARGETS ${name})
endfunction()
