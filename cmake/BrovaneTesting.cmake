include(GoogleTest)

# Test programs are listed when ctest runs, not after each link: a relinked program costs no run of its own in the
# build, and ctest lists it again only once it is newer than its list.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# brovane_add_test(<name> SOURCES ... LIBS ... LABELS core|ui|native|slow [UI] [SERIAL] [LOCK <resource>]
#                   [SCREEN <offscreen configuration file>])
# UI tests run Qt on the offscreen platform so they need no display; SCREEN gives its screens another size than
# 800 by 600. Tests with the same LOCK never run at once; SERIAL tests run while no other test runs.
function(brovane_add_test name)
  cmake_parse_arguments(ARG "UI;SERIAL" "LOCK;SCREEN" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_UI)
    # Screens need one QApplication for the whole program, made before the first test.
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/testing/qt/qt_gtest_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Widgets)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  brovane_target_warnings(${name})
  # Tests find files of the source tree (seed folders) through this, never through __FILE__, which is relative
  # when a compiler cache rewrites paths.
  target_compile_definitions(${name} PRIVATE BROVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The data folder (settings, logs, the synth's own library) of a test program lives in the build tree, never in
  # the user's home: what one run writes there must not reach the next run or the user's own program.
  set(env)
  if(ARG_UI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ARG_UI AND ARG_SCREEN)
    # Read by the program's main() before its QApplication starts.
    target_compile_definitions(${name} PRIVATE BROVANE_TEST_SCREEN="${ARG_SCREEN}")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS core)
  endif()
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_SERIAL)
    list(APPEND lock RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}" ${lock}
    DISCOVERY_TIMEOUT 60)
  brovane_test_environment(${name} "${env}")
endfunction()

# brovane_test_environment(<test program> [<VAR=value list>])
# The environment of every test of a program: test mode and a data folder of the program's own in the build tree
# (BROVANE_DATA), plus what the list adds. It is set by a script ctest reads after the list of tests: handed to
# gtest_discover_tests, a list of several variables is flattened into separate words and only the first variable
# reaches the tests. The data folder is emptied before the program's first test of every run, so that what one run
# wrote there never reaches the next.
function(brovane_test_environment name)
  set(data "${CMAKE_BINARY_DIR}/test-data/${name}")
  set(env "BROVANE_TEST_MODE=1" "BROVANE_DATA=${data}")
  if(ARGC GREATER 1 AND NOT "${ARGV1}" STREQUAL "")
    list(APPEND env ${ARGV1})
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake CONTENT [=[
if(@name@_TESTS)
  set_tests_properties(${@name@_TESTS} PROPERTIES ENVIRONMENT [==[@env@]==] FIXTURES_REQUIRED @name@_data)
endif()
]=] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_fresh_data.cmake CONTENT [=[
file(REMOVE_RECURSE [==[@data@]==])
file(MAKE_DIRECTORY [==[@data@]==])
]=] @ONLY)
  add_test(NAME ${name}_fresh_data COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/${name}_fresh_data.cmake)
  set_tests_properties(${name}_fresh_data PROPERTIES FIXTURES_SETUP ${name}_data)
endfunction()

# brovane_subsystem_library(<target> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [TEST_EXCLUDE <pattern>])
# A subsystem folder that several developers add files to: its *.cpp become the library <target> and its
# tests/*.cpp one test program <target>_tests (label core), so a new file needs no edit of the folder's CMake file.
# Nothing is defined while the folder holds no source yet.
function(brovane_subsystem_library target)
  cmake_parse_arguments(ARG "" "TEST_EXCLUDE" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(ARG_TEST_EXCLUDE AND test_sources)
    list(FILTER test_sources EXCLUDE REGEX "${ARG_TEST_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  brovane_library(${target} STATIC SOURCES ${sources} PUBLIC_LIBS ${ARG_PUBLIC_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
  if(test_sources)
    brovane_add_test(${target}_tests SOURCES ${test_sources} LIBS ${target} testing LABELS core)
  endif()
endfunction()
