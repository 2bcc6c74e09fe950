# water_test(NAME name SOURCES ... [LIBS ...]): one GoogleTest executable, its tests registered with CTest.
include(GoogleTest)
find_package(GTest REQUIRED)

# Under the sanitizers the leak checker is told of the system libraries' own leaks however ctest is run.
# For the tests that add_test registers: water_sanitized(NAME ...).
set(WATER_LSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
function(water_sanitized)
  if(WATER_SANITIZE)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:${WATER_LSAN_OPTIONS}")
  endif()
endfunction()

function(water_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  set(lsan)
  if(WATER_SANITIZE)
    set(lsan ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:${WATER_LSAN_OPTIONS}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "WATER_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${lsan})
endfunction()
