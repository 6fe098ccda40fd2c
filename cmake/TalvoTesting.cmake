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

# talvo_include_root(OUT FOLDER [PREFIX path])
# An include root that shows FOLDER, and nothing beside it, as PREFIX (default: the folder's
# name): a symbolic link in the build folder. Top-level folders use it instead of the
# repository root, where "talvo_app/..." would resolve from anywhere.
function(talvo_include_root out folder)
  cmake_parse_arguments(R "" "PREFIX" "" ${ARGN})
  if(NOT R_PREFIX)
    get_filename_component(R_PREFIX ${folder} NAME)
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
  set(root ${CMAKE_BINARY_DIR}/include_roots/${rel})
  get_filename_component(link_parent ${root}/${R_PREFIX} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  if(NOT IS_SYMLINK ${root}/${R_PREFIX})
    file(CREATE_LINK ${folder} ${root}/${R_PREFIX} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# talvo_layer(NAME [TARGETS ...] [TESTS ...] [FOLDERS ...])
# Records a unit for scripts/check_layers.py: the folders its files live in (default: the
# current source folder; its tests/ sub-folder holds the tests), the targets built from them
# and the test targets. Dependencies and include roots are read from the targets once the
# whole project has been configured, so the check sees what CMake links, nothing parsed.
function(talvo_layer name)
  cmake_parse_arguments(L "" "" "TARGETS;TESTS;FOLDERS" ${ARGN})
  if(NOT L_TARGETS)
    set(L_TARGETS ${name})
  endif()
  if(NOT L_FOLDERS)
    set(L_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY TALVO_LAYERS ${name})
  set_property(GLOBAL PROPERTY TALVO_LAYER_${name}_TARGETS ${L_TARGETS})
  set_property(GLOBAL PROPERTY TALVO_LAYER_${name}_TESTS ${L_TESTS})
  set_property(GLOBAL PROPERTY TALVO_LAYER_${name}_FOLDERS ${L_FOLDERS})
endfunction()

function(talvo_json_list out)
  set(items)
  foreach(item IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    list(APPEND items "\"${item}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

# The values of a list property over the existing ones of some targets, without those
# matching `skip` and without the names in `own`.
function(talvo_layer_property out property skip own)
  set(values)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      get_target_property(items ${target} ${property})
      foreach(item IN LISTS items)
        if(item AND NOT item MATCHES "${skip}" AND NOT item IN_LIST own)
          list(APPEND values ${item})
        endif()
      endforeach()
    endif()
  endforeach()
  set(${out} ${values} PARENT_SCOPE)
endfunction()

# Writes ${CMAKE_BINARY_DIR}/talvo_layers.json; called once, deferred to the end of the
# top-level folder (after app.so has collected its libraries).
function(talvo_write_layers)
  get_property(layers GLOBAL PROPERTY TALVO_LAYERS)
  set(rows)
  foreach(name IN LISTS layers)
    get_property(targets GLOBAL PROPERTY TALVO_LAYER_${name}_TARGETS)
    get_property(tests GLOBAL PROPERTY TALVO_LAYER_${name}_TESTS)
    get_property(folders GLOBAL PROPERTY TALVO_LAYER_${name}_FOLDERS)
    # A target's own links; generator expressions ($<LINK_ONLY:…> marks a static library's
    # private links in its interface) and cross-folder markers (::@) are not names.
    talvo_layer_property(all LINK_LIBRARIES "^(\\$<|::@)" "${targets}" ${targets})
    talvo_layer_property(public INTERFACE_LINK_LIBRARIES "^(\\$<|::@)" "${targets}" ${targets})
    talvo_layer_property(roots INCLUDE_DIRECTORIES "\\$<" "" ${targets})
    talvo_layer_property(test_deps LINK_LIBRARIES "^(\\$<|::@|GTest::)" "${targets}" ${tests})
    set(private ${all})
    if(public)
      list(REMOVE_ITEM private ${public})
    endif()
    foreach(list_name public private roots test_deps)
      if(${list_name})
        list(REMOVE_DUPLICATES ${list_name})
      endif()
    endforeach()
    talvo_json_list(j_targets ${targets})
    talvo_json_list(j_tests ${tests})
    talvo_json_list(j_folders ${folders})
    talvo_json_list(j_roots ${roots})
    talvo_json_list(j_public ${public})
    talvo_json_list(j_private ${private})
    talvo_json_list(j_test_deps ${test_deps})
    list(APPEND rows "  {\"name\": \"${name}\", \"folders\": ${j_folders}, \"include_roots\": ${j_roots},\n   \"deps\": ${j_public}, \"private_deps\": ${j_private}, \"test_deps\": ${j_test_deps},\n   \"targets\": ${j_targets}, \"tests\": ${j_tests}}")
  endforeach()
  list(JOIN rows ",\n" body)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/talvo_layers.json
       CONTENT "{\"source_dir\": \"${CMAKE_SOURCE_DIR}\",\n \"layers\": [\n${body}\n]}\n" @ONLY)
endfunction()

# talvo_component(NAME [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [INCLUDE_ROOT dir]
#                 [WINDOW_TESTS])
# A folder is a component: its *.cpp files form the static library NAME (include root: the
# component's parent folder, so includes read "drawing/mark.h"), and its tests/*.cpp files
# form the test binary NAME_tests. New files are picked up by globbing. DEPS are public (the
# component's headers include them); PRIVATE_DEPS only its .cpp files; TEST_DEPS only its
# tests. A folder right under the repository root gets an include root of its own.
function(talvo_component name)
  cmake_parse_arguments(C "WINDOW_TESTS" "INCLUDE_ROOT" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT C_INCLUDE_ROOT)
    get_filename_component(C_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  get_filename_component(C_INCLUDE_ROOT ${C_INCLUDE_ROOT} ABSOLUTE)
  if(C_INCLUDE_ROOT STREQUAL CMAKE_SOURCE_DIR)
    file(RELATIVE_PATH prefix ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    talvo_include_root(C_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} PREFIX ${prefix})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${C_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  set(test_targets)
  if(tests)
    set(test_targets ${name}_tests)
    if(C_WINDOW_TESTS)
      talvo_add_test(${name}_tests WINDOW SOURCES ${tests} LIBS ${name} ${C_TEST_DEPS})
    else()
      talvo_add_test(${name}_tests SOURCES ${tests} LIBS ${name} ${C_TEST_DEPS})
    endif()
  endif()
  talvo_layer(${name} TESTS ${test_targets})
endfunction()
