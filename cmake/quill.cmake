# Helpers shared by the folders' CMakeLists.txt files. Paths are relative to
# the folder that calls them.
#
#   quill_library(NAME SOURCES a.cpp ... LINKS other ...)
#       the static library quill_NAME of a source folder.
#   quill_headers(NAME LINKS other ...)
#       quill_NAME for a folder that holds only headers.
#   quill_module(NAME SOURCES a.cpp ... LINKS lib ...)
#       the module libquillaton-NAME.so, which the program loads on first
#       use (platform/module.hpp), in the top of the build folder beside
#       the program.
#   quill_test(NAME SOURCES test_x.cpp ... LINKS quill_x ... [TIMEOUT s])
#       a GoogleTest program test_NAME, its cases registered with ctest.
#   quill_window_test(NAME SCRIPT s.sh [PROGRAM p.cpp LINKS ...] ARGS ...)
#       a run under a virtual display (tests/window/), one at a time; with
#       PROGRAM, the program NAME is built first and handed to the script,
#       else ARGS name what the script runs.
#   quill_bench(NAME SOURCES ... LINKS ...)
#       a benchmark program bench_NAME (not part of ctest).

include(GoogleTest)

function(quill_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;LINKS" ${ARGN})
  add_library(quill_${name} STATIC ${Q_SOURCES})
  target_include_directories(quill_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quill_${name} PUBLIC ${Q_LINKS})
endfunction()

function(quill_module name)
  cmake_parse_arguments(Q "" "" "SOURCES;LINKS" ${ARGN})
  add_library(quillaton-${name} MODULE ${Q_SOURCES})
  target_include_directories(quillaton-${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quillaton-${name} PRIVATE ${Q_LINKS})
  # Only the table's entry is seen from outside; the module's own code and
  # its libraries resolve nothing against the program's.
  set_target_properties(quillaton-${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(quillaton-${name} PRIVATE -Wl,--no-undefined -Wl,-Bsymbolic)
endfunction()

function(quill_headers name)
  cmake_parse_arguments(Q "" "" "LINKS" ${ARGN})
  add_library(quill_${name} INTERFACE)
  target_include_directories(quill_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quill_${name} INTERFACE ${Q_LINKS})
endfunction()

function(quill_test name)
  cmake_parse_arguments(Q "" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
  add_executable(test_${name} ${Q_SOURCES})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${Q_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    QUILL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUILL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 300)
  endif()
  # A ChildProcessPart test is the half of another test that runs in a
  # process of its own, started by that test: it isn't listed by itself.
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-ChildProcessPart.*"
    PROPERTIES TIMEOUT ${Q_TIMEOUT})
endfunction()

function(quill_window_test name)
  cmake_parse_arguments(Q "" "SCRIPT;PROGRAM;TIMEOUT" "LINKS;ARGS" ${ARGN})
  set(command ${CMAKE_CURRENT_SOURCE_DIR}/${Q_SCRIPT})
  if(Q_PROGRAM)
    add_executable(${name} ${Q_PROGRAM})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${Q_LINKS})
    list(APPEND command $<TARGET_FILE:${name}>)
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${command} ${Q_ARGS})
  # The programs run with their settings' defaults, the update check on: a
  # proxy at a closed loopback port keeps its request on this machine.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${Q_TIMEOUT} SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb
    ENVIRONMENT "https_proxy=http://127.0.0.1:9;HTTPS_PROXY=http://127.0.0.1:9;no_proxy=;NO_PROXY=")
endfunction()

function(quill_bench name)
  cmake_parse_arguments(Q "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(bench_${name} ${Q_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_${name} PRIVATE ${Q_LINKS})
endfunction()
