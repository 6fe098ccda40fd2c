# talvo_add_test(NAME SOURCES ... LIBS ... [WINDOW] [TIMEOUT s] [LABELS ...])
# One GoogleTest binary per component behaviour group, built outside the bundle.
# Widget tests run on Qt's offscreen platform; WINDOW tests need the Xvfb display that
# scripts/test.sh starts (they are skipped by ctest when no DISPLAY is set).
function(talvo_add_test name)
  cmake_parse_arguments(T "WINDOW" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TALVO_TEST_DIR})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "TALVO_BUNDLE_DIR=${TALVO_BUNDLE_DIR}" "TALVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "TALVO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(T_WINDOW)
    set_tests_properties(${name} PROPERTIES LABELS "window;${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "${env};QT_QPA_PLATFORM=xcb" SKIP_RETURN_CODE 77)
  else()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "${env};QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# talvo_component(NAME [DEPS ...] [TEST_DEPS ...] [WINDOW_TESTS])
# A folder is a component: its *.cpp files form the static library NAME (public include
# root: the component's parent folder, so includes read "drawing/mark.h"), and its
# tests/*.cpp files form the test binary NAME_tests. New files are picked up by globbing.
function(talvo_component name)
  cmake_parse_arguments(C "WINDOW_TESTS" "INCLUDE_ROOT" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT C_INCLUDE_ROOT)
    get_filename_component(C_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${C_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${C_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(tests)
    if(C_WINDOW_TESTS)
      talvo_add_test(${name}_tests WINDOW SOURCES ${tests} LIBS ${name} ${C_TEST_DEPS})
    else()
      talvo_add_test(${name}_tests SOURCES ${tests} LIBS ${name} ${C_TEST_DEPS})
    endif()
  endif()
endfunction()
