# talvo_test_code(TARGET ...): code that only tests run (test binaries, their doubles and hosts,
# the demo backend, the fuzz replays and seed writers) is compiled lightly in the default
# build, with no debug information. The product code they link keeps its compiler and flags.
# Where clang is installed (TALVO_TEST_CLANG, on by default) test code is compiled by clang
# at -O0: GCC spends most of a test unit's time generating code, even at -Og, and clang -O0
# compiles the same unit in about three fifths of that time (the reader view's tests: 34
# CPU-s against 54). Both compile against the same standard library, so the objects link
# with the product's. Without clang, GCC compiles test code at -Og. Debug builds (asan) keep
# their own flags.
option(TALVO_TEST_CLANG "Compile test code with clang -O0 where clang is installed" ON)
set(TALVO_TEST_COMPILER "")
if(TALVO_TEST_CLANG AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT TALVO_SANITIZE
   AND NOT TALVO_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(TALVO_TEST_CLANG_PROGRAM NAMES clang++-14 clang++-16 clang++)
  if(TALVO_TEST_CLANG_PROGRAM)
    set(TALVO_TEST_COMPILER ${TALVO_TEST_CLANG_PROGRAM})
  endif()
endif()

function(talvo_test_code)
  foreach(target IN LISTS ARGN)
    if(TALVO_TEST_COMPILER)
      # The launcher puts the test compiler in place of the project's one, behind the
      # project's own launcher (ccache).
      set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                   ${CMAKE_SOURCE_DIR}/scripts/test_cxx.sh ${TALVO_TEST_COMPILER}
                   ${CMAKE_CXX_COMPILER_LAUNCHER} --)
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g0 -O0>)
    else()
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g0 -Og>)
    endif()
    set_property(TARGET ${target} PROPERTY TALVO_TEST_CODE ON)
  endforeach()
endfunction()

# talvo_targets_below(OUT FOLDER): the targets made in FOLDER and every folder below it.
function(talvo_targets_below out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    talvo_targets_below(below ${child})
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# talvo_bundle_target(): `talvo_bundle`, the bundle without the tests: the program, its
# libraries, plug-ins and assets, everything of the default build that is not test code. A
# build that runs only a few tests (`make asan`) builds this and those tests' binaries.
function(talvo_bundle_target)
  talvo_targets_below(targets ${CMAKE_SOURCE_DIR})
  set(parts)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(test ${target} TALVO_TEST_CODE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT test AND NOT excluded AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|UTILITY)$")
      list(APPEND parts ${target})
    endif()
  endforeach()
  add_custom_target(talvo_bundle)
  add_dependencies(talvo_bundle ${parts})
endfunction()

# talvo_screen_code(FOLDER): the product libraries of FOLDER and below compile with -O1 in the
# default build. Screens, models and their requests wait on the user, the network and Qt far
# more than they compute, and -O1 compiles them in about four fifths of -O2's time; the
# engine and the reader keep -O2. Test code keeps its own flags.
function(talvo_screen_code dir)
  talvo_targets_below(targets ${dir})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(test ${target} TALVO_TEST_CODE)
    if(NOT test AND type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
    endif()
  endforeach()
endfunction()

# Test binaries take GoogleTest, GoogleMock, the JSON library, QCoro's task and Qt's core
# value types from one header precompiled once for all of them instead of parsing them in
# each. There are three: one of GoogleTest's alone for the binaries that never see Qt (so no
# Qt macro reaches the engine's tests), one with Qt Core for those over Qt, and one that adds
# Qt Gui and Widgets for those over Widgets. Each is made by a small program of its own, with
# the definitions its users share and no other; a user with more (QT_TESTLIB_LIB, ...) takes
# it. Where test code is compiled by clang (see talvo_test_code) the headers are clang's, made
# with the same -O0 and position-independent flags as their users, which clang requires, and
# with their templates instantiated once in the header: a small widget test's unit compiles
# in about half the time, a large one in four fifths. GCC's headers (no clang) serve the -Og
# test code the same way; GCC ignores one it cannot take, -Winvalid-pch names it. Other build
# types, sanitizer and fuzz builds and TALVO_TEST_PCH=OFF compile without them. Deferred to
# the end of the configuration, when every binary's links are known, and before the layer
# table is written.
option(TALVO_TEST_PCH "Share precompiled headers among the test binaries and the product libraries" ON)
set(TALVO_PCH OFF)
if(TALVO_TEST_PCH AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT TALVO_SANITIZE
   AND NOT TALVO_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TALVO_PCH ON)
endif()
# What the headers hold, by the libraries their users compile against.
set(TALVO_PCH_STANDARD <functional> <map> <memory> <optional> <string> <variant> <vector>)
set(TALVO_PCH_CORE <nlohmann/json.hpp> <QCoro/QCoroTask> <QByteArray> <QCoreApplication>
                   <QObject> <QString> <QTimer> <QVariant>)
set(TALVO_PCH_WIDGETS <QApplication> <QImage> <QPainter> <QWidget>)

# talvo_pch_maker(NAME EXECUTABLE|STATIC LIBS ... HEADERS ...): the small target whose build
# makes a precompiled header of HEADERS (cmake/test_pch.cpp is its one source), for users
# compiled as an executable or a library of the project is.
function(talvo_pch_maker name kind)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${name} ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-pch)
  else()
    add_library(${name} ${kind} ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
endfunction()

# Whether a target compiles against a library whose name matches `pattern`: one of its own
# links or one that a link passes on in its interface (a static library's private links reach
# the final link only, not its users' compiles).
function(talvo_reaches out target pattern)
  set(seen)
  set(queue ${target})
  set(found OFF)
  while(queue AND NOT found)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    if(current MATCHES "${pattern}")
      set(found ON)
      break()
    endif()
    set(property INTERFACE_LINK_LIBRARIES)
    if(current STREQUAL target)
      set(property LINK_LIBRARIES)
    endif()
    # $<LINK_ONLY:…> (a static library's private links) and cross-folder markers are skipped.
    talvo_layer_property(links ${property} "^(\\$<|::@)" "" ${current})
    list(APPEND queue ${links})
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(talvo_test_headers)
  # The folder's one source (the programs' source) belongs to them for the layer check.
  set(pchs talvo_test_pch_plain talvo_test_pch talvo_test_pch_widgets talvo_product_pch)
  talvo_layer(talvo_test_pch TARGETS ${pchs} FOLDERS ${CMAKE_SOURCE_DIR}/cmake)
  if(NOT TALVO_PCH)
    return()
  endif()
  set(plain_libs GTest::gtest GTest::gmock)
  set(core_libs ${plain_libs} nlohmann_json::nlohmann_json QCoro6::Core Qt6::Core)
  set(widgets_libs ${core_libs} Qt6::Gui Qt6::Widgets)
  set(plain_headers <gtest/gtest.h> <gmock/gmock.h> ${TALVO_PCH_STANDARD})
  set(core_headers ${plain_headers} ${TALVO_PCH_CORE})
  set(widgets_headers ${core_headers} ${TALVO_PCH_WIDGETS})
  foreach(tier plain core widgets)
    set(pch talvo_test_pch_${tier})
    if(tier STREQUAL "core")
      set(pch talvo_test_pch)
    endif()
    talvo_pch_maker(${pch} EXECUTABLE LIBS ${${tier}_libs} HEADERS ${${tier}_headers})
    talvo_test_code(${pch})
    if(TALVO_TEST_COMPILER)
      # Only the header's own compile takes it (users of the header must not).
      set_source_files_properties(
        ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${pch}.dir/cmake_pch.hxx.cxx
        PROPERTIES COMPILE_OPTIONS -fpch-instantiate-templates)
    endif()
  endforeach()
  get_property(binaries GLOBAL PROPERTY TALVO_TEST_BINARIES)
  foreach(binary IN LISTS binaries)
    set(pch talvo_test_pch_plain)
    talvo_reaches(widgets ${binary} "^Qt6?::Widgets$")
    if(widgets)
      set(pch talvo_test_pch_widgets)
    else()
      talvo_reaches(qt ${binary} "^Qt6?::Core$")
      if(qt)
        set(pch talvo_test_pch)
      endif()
    endif()
    if(NOT pch STREQUAL "talvo_test_pch_plain")
      target_link_libraries(${binary} PRIVATE nlohmann_json::nlohmann_json QCoro6::Core)
    endif()
    target_precompile_headers(${binary} REUSE_FROM ${pch})
  endforeach()
endfunction()

function(talvo_product_headers dir)
  if(NOT TALVO_PCH)
    return()
  endif()
  set(o1 $<$<CONFIG:RelWithDebInfo>:-O1>)
  talvo_pch_maker(talvo_product_pch STATIC
    LIBS Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json
    HEADERS ${TALVO_PCH_WIDGETS} ${TALVO_PCH_CORE} ${TALVO_PCH_STANDARD})
  target_compile_options(talvo_product_pch PRIVATE ${o1})
  set(roots $<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>
            $<TARGET_PROPERTY:nlohmann_json::nlohmann_json,INTERFACE_INCLUDE_DIRECTORIES>)
  talvo_targets_below(targets ${dir})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT o1 IN_LIST options)
      continue()
    endif()
    talvo_reaches(widgets ${target} "^Qt6?::Widgets$")
    if(widgets)
      target_include_directories(${target} SYSTEM PRIVATE ${roots})
      target_precompile_headers(${target} REUSE_FROM talvo_product_pch)
    endif()
  endforeach()
endfunction()

# talvo_add_test(NAME SOURCES ... LIBS ... [WINDOW] [TIMEOUT s] [LABELS ...])
# One GoogleTest binary per component behaviour group, built outside the bundle.
# Widget tests run on Qt's offscreen platform; WINDOW tests run under scripts/window_test.sh,
# which gives each run an Xvfb display of its own (and skips them when no display can be had).
# The binary's TALVO_TEST_COMMAND is how ctest starts it (talvo_shard_test starts its parts so).
function(talvo_add_test name)
  cmake_parse_arguments(T "WINDOW" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  talvo_test_code(${name})
  set_property(GLOBAL APPEND PROPERTY TALVO_TEST_BINARIES ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TALVO_TEST_DIR})
  set(command ${name})
  if(T_WINDOW)
    set(command ${CMAKE_SOURCE_DIR}/scripts/window_test.sh $<TARGET_FILE:${name}>)
  endif()
  set_property(TARGET ${name} PROPERTY TALVO_TEST_COMMAND ${command})
  add_test(NAME ${name} COMMAND ${command})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "TALVO_BUNDLE_DIR=${TALVO_BUNDLE_DIR}" "TALVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "TALVO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(TALVO_SANITIZE)
    # The sanitizers make a run two to three times slower; the tests' own waits for a whole
    # program run stretch by the same factor (TALVO_TEST_SLOWDOWN).
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    list(APPEND env "TALVO_TEST_SLOWDOWN=3")
  endif()
  if(T_WINDOW)
    set_tests_properties(${name} PROPERTIES LABELS "window;${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "${env};QT_QPA_PLATFORM=xcb" SKIP_RETURN_CODE 77)
  else()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "${env};QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# talvo_shard_test(NAME COUNT [COSTS s ...]): the test NAME made by talvo_add_test runs as COUNT
# tests (GoogleTest's shards: NAME, NAME_1, ...), each with its own process and display, so
# ctest runs the parts of a long binary side by side. COSTS gives each part's cost in turn:
# about the seconds it takes on an idle machine. ctest starts the costliest tests first, so a
# long one does not begin last and run on alone while the cores idle (after a first run ctest
# keeps its own figures in the build folder); the few long unsharded tests set COST themselves.
function(talvo_shard_test name count)
  cmake_parse_arguments(S "" "" "COSTS" ${ARGN})
  get_target_property(command ${name} TALVO_TEST_COMMAND)
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} LABELS labels)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} SKIP_RETURN_CODE skip)
  math(EXPR last "${count} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    if(shard GREATER 0)
      set(test ${name}_${shard})
      add_test(NAME ${test} COMMAND ${command})
      if(skip)
        set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${skip})
      endif()
    endif()
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${shard}")
    list(POP_FRONT S_COSTS cost)
    if(cost)
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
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

# talvo_unity_build(): with TALVO_UNITY=ON (the default) every target of the project is
# compiled as unity units (CMake's UNITY_BUILD): its .cpp files are included into one file per
# target and compiled once, so GoogleTest, Qt and the JSON library are parsed and instantiated
# once per target instead of once per file (the fake backend's 12 test files: 66 CPU seconds
# against 232 one by one). -DTALVO_UNITY=OFF compiles files one by one, which is quicker to
# rebuild after editing one file of a large target. TALVO_UNITY_BATCH=n splits a target into
# units of n files, which costs CPU and gains no wall time on two cores, where hundreds of units
# already run side by side (batch 8 against one unit: the design system 36 CPU seconds against
# 15, the reader platform's tests 99 against 96).
#
# The policy that keeps a target's files mergeable: names at file scope, in unnamed
# namespaces and static ones too, are unique across the .cpp files of one target, as are
# macros a file defines and leaves defined; a file-scope `using namespace` must not make a
# neighbour's names ambiguous. With the default batch (0: all of a target's files in one
# unit) a redefinition shows the first time the files meet, in the change that adds the file.
# One clash compiles silently: a helper in a file's unnamed namespace hides a namespace-level
# function of the same name that a later file of the unit takes from a shared header (the
# later file's calls find the neighbour's helper first), so test helpers never reuse a shared
# header's names. A file that cannot follow the policy
# says so in a line of its own, starting at the beginning of the line:
#   // unity: own unit (why)
# and is compiled on its own (SKIP_UNITY_BUILD_INCLUSION); see talvo_unity_own_units. The line
# is read when CMake configures (`make build` does), so configure again after adding it.
macro(talvo_unity_build)
  option(TALVO_UNITY "Compile each target as unity units" ON)
  set(TALVO_UNITY_BATCH 0 CACHE STRING "Files per unity unit (0: one unit per target)")
  if(TALVO_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TALVO_UNITY_BATCH})
  endif()
endmacro()

# talvo_unity_own_units(FOLDER): marks the files carrying the "unity: own unit" line in every
# unity target of FOLDER and below; deferred to the end of the configuration, so sources
# added by target_sources after a target was made are read too.
function(talvo_unity_own_units dir)
  talvo_targets_below(targets ${dir})
  foreach(target IN LISTS targets)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|c)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
      if(EXISTS ${path})
        file(STRINGS ${path} own REGEX "^// unity: own unit" LIMIT_COUNT 1)
        if(own)
          set_source_files_properties(${path} DIRECTORY ${target_dir}
                                      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# talvo_moc_in_unit(TARGET DIR): in a unity build, the moc outputs that AUTOMOC gathers into
# mocs_compilation.cpp are compiled inside the target's unit instead of in a unit of their own,
# which parsed Qt and the target's headers a second time (about 5 CPU-seconds a target). A
# generated source includes mocs_compilation.cpp and that file itself is no longer compiled;
# the unit depends on it through its depfile, so a header that gains or loses Q_OBJECT
# rebuilds it.
function(talvo_moc_in_unit target dir)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  if(NOT autogen)
    set(autogen ${binary_dir}/${target}_autogen)
  endif()
  set(mocs ${autogen}/mocs_compilation.cpp)
  set(unit ${binary_dir}/${target}_mocs_in_unit.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${mocs}\"\n")
  target_sources(${target} PRIVATE ${unit})
  set_source_files_properties(${mocs} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# talvo_moc_where_needed(FOLDER): AUTOMOC (CMAKE_AUTOMOC, on for the whole project) stays on
# only for the targets of FOLDER and below whose own files declare a meta-object: a source of
# the target, or a header beside one of its .cpp files with the same base name (the files moc
# reads), naming one of the target's AUTOMOC_MACRO_NAMES (Q_OBJECT, Q_GADGET, Q_NAMESPACE …)
# or including a moc output. The others would each run an autogen step and compile an empty
# mocs_compilation.cpp. Deferred like talvo_unity_own_units; a file added to a target
# reconfigures, so its class is seen. Q_OBJECT written into a file of a target that had none
# before shows at the link (no vtable for the class) until CMake configures again.
function(talvo_moc_where_needed dir)
  talvo_targets_below(targets ${dir})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    get_target_property(macros ${target} AUTOMOC_MACRO_NAMES)
    if(NOT macros)
      set(macros Q_OBJECT Q_GADGET Q_NAMESPACE Q_NAMESPACE_EXPORT)
    endif()
    list(APPEND macros Q_GADGET_EXPORT)
    list(JOIN macros "|" alternatives)
    set(pattern "(^|[^A-Za-z0-9_])(${alternatives})([^A-Za-z0-9_]|$)|#[ \t]*include[ \t]*[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(needed OFF)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        # A source named by a generator expression cannot be read now.
        set(needed ON)
        break()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
      set(files ${path})
      if(path MATCHES "\\.(cpp|cc|cxx)$")
        get_filename_component(base_dir ${path} DIRECTORY)
        get_filename_component(base ${path} NAME_WLE)
        list(APPEND files ${base_dir}/${base}.h ${base_dir}/${base}_p.h ${base_dir}/${base}.hpp)
      elseif(NOT path MATCHES "\\.(h|hpp|hh|hxx)$")
        continue()
      endif()
      foreach(file IN LISTS files)
        if(NOT EXISTS ${file})
          get_source_file_property(generated ${file} DIRECTORY ${target_dir} GENERATED)
          if(generated)
            set(needed ON)
          endif()
          continue()
        endif()
        file(STRINGS ${file} hit REGEX "${pattern}" LIMIT_COUNT 1)
        if(hit)
          set(needed ON)
          break()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    else()
      talvo_moc_in_unit(${target} ${target_dir})
    endif()
  endforeach()
endfunction()
