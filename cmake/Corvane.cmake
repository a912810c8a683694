# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for Corvane's targets and tests.

function(corvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    # In a unity build gcc takes the included files for headers and warns of every type that
    # uses another's anonymous namespace, which is sound within one file.
    if(CMAKE_UNITY_BUILD)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# corvane_test_code(TARGET [MOC]) — the code of a test program or its helpers. The programs
# under test keep the build's optimisation; in an optimised build the tests' own code is
# compiled at CORVANE_TEST_OPTIMIZE, which checks the same in a fraction of the time -O3 takes
# on GoogleTest's macros. Only a target that says MOC runs moc: no other test declares a QObject.
set(CORVANE_TEST_OPTIMIZE -O0 CACHE STRING "The optimisation of the tests' own code in a Release build")
# CORVANE_TEST_FLAGS are more options for the tests' own code alone: the sanitizer build checks
# the programs under test, and compiles the tests' code without the checks' instrumentation.
set(CORVANE_TEST_FLAGS "" CACHE STRING "More compile options for the tests' own code")
function(corvane_test_code target)
    if(NOT "MOC" IN_LIST ARGN)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${CORVANE_TEST_OPTIMIZE}>
                           ${CORVANE_TEST_FLAGS})
endfunction()

# corvane_add_gtest(NAME source... ) — a GoogleTest program for one layer, labelled by its folder.
function(corvane_add_gtest name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE corvane_test_main corvane_core GTest::gtest GTest::gmock)
    corvane_warnings(${name})
    corvane_test_code(${name})
    if(CORVANE_PRECOMPILE_QT)
        target_precompile_headers(${name} REUSE_FROM corvane_test_support)
    endif()
    get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    target_compile_definitions(${name} PRIVATE
        CORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
        CORVANE_BUILD_SHARE="${CORVANE_BUILD_SHARE}"
        CORVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    # Cases of parameterised tests are named by TestSupport::CaseName; the printed parameter
    # (bytes of a struct, addresses among them) stays out of ctest's names.
    gtest_discover_tests(${name} NO_PRETTY_VALUES
        PROPERTIES LABELS ${layer} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
