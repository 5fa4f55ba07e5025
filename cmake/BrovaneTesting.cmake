include(GoogleTest)

# brovane_add_test(<name> SOURCES ... LIBS ... LABELS core|ui|native|slow [UI])
# UI tests run Qt on the offscreen platform so they need no display.
function(brovane_add_test name)
  cmake_parse_arguments(ARG "UI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_UI)
    # Screens need one QApplication for the whole program, made before the first test.
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/testing/qt/qt_gtest_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Qt6::Widgets)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  brovane_target_warnings(${name})
  set(env "BROVANE_TEST_MODE=1")
  if(ARG_UI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS core)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${env}"
    DISCOVERY_TIMEOUT 60)
endfunction()
