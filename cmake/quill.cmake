# Helpers shared by the module fragments in cmake/modules/.
#
#   quill_library(NAME SOURCES a.cpp b.cpp DEPS other_lib ...)
#       a static library quill_NAME; sources are relative to src/.
#   quill_test(NAME SOURCES test_x.cpp ... DEPS quill_x ...)
#       a GoogleTest program test_NAME under tests/, registered with ctest.
#   quill_bench(NAME SOURCES ... DEPS ...)
#       a Google Benchmark (or plain) program under bench/.

function(quill_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  list(TRANSFORM Q_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/)
  add_library(quill_${name} STATIC ${Q_SOURCES})
  target_include_directories(quill_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(quill_${name} PUBLIC ${Q_DEPS} ${Q_PUBLIC_DEPS})
endfunction()

function(quill_test name)
  cmake_parse_arguments(Q "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM Q_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/tests/)
  add_executable(test_${name} ${Q_SOURCES})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    QUILL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUILL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 300)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${Q_TIMEOUT})
endfunction()

function(quill_bench name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM Q_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/bench/)
  add_executable(bench_${name} ${Q_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(bench_${name} PRIVATE ${Q_DEPS})
endfunction()

include(GoogleTest)
