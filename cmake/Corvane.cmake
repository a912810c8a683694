# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for Corvane's targets and tests.

function(corvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    # In a unity build gcc takes the included files for headers and warns of every type that
    # uses another's anonymous namespace, which is sound within one file.
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)
# ON for one ctest test per case (`ctest -R` of one case), as gtest_discover_tests makes them.
option(CORVANE_TEST_EACH_CASE "One ctest test per GoogleTest case instead of per suite" OFF)

# corvane_test_code(TARGET [MOC]) — the code of a test program or its helpers. The programs
# under test keep the build's optimisation; in an optimised build the tests' own code is
# compiled at CORVANE_TEST_OPTIMIZE, which checks the same in a fraction of the time -O3 takes
# on GoogleTest's macros. Only a target that says MOC runs moc: no other test declares a QObject.
set(CORVANE_TEST_OPTIMIZE -O0 CACHE STRING "The optimisation of the tests' own code in a Release build")
# CORVANE_TEST_FLAGS are more options for the tests' own code alone.
set(CORVANE_TEST_FLAGS "" CACHE STRING "More compile options for the tests' own code")
function(corvane_test_code target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    if(CORVANE_TEST_CODE_FROM OR NOT "MOC" IN_LIST ARGN)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${CORVANE_TEST_OPTIMIZE}>
                           ${CORVANE_TEST_FLAGS})
    if("MOC" IN_LIST ARGN)
        # The test files include their own moc output, which leaves the target's
        # mocs_compilation.cpp empty: with the precompiled header it takes 1.5 s to compile.
        set_source_files_properties(
            ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# The sanitizer build (make test-sanitize) checks the programs under test; the tests' own code is
# the same code as in the plain build, compiled there without the checks' instrumentation, so
# the sanitizer build links the plain build's objects of it instead of compiling it again.
# CORVANE_TEST_CODE_FROM names that plain build folder, which lists each test target's objects
# in test-code/; it must be built before the sanitizer build links.
set(CORVANE_TEST_CODE_FROM "" CACHE PATH "A build folder whose objects of the tests' own code to link")
# The tests' precompiled headers, where the tests' code is compiled here.
if(CORVANE_PRECOMPILE_QT AND NOT CORVANE_TEST_CODE_FROM)
    set(CORVANE_PRECOMPILE_TESTS ON)
else()
    set(CORVANE_PRECOMPILE_TESTS OFF)
endif()

# corvane_test_target(NAME EXECUTABLE|STATIC|OBJECT source...) — a target of the tests' own code:
# compiled from its sources, its objects listed for a sanitizer build; or, with
# CORVANE_TEST_CODE_FROM, made of the objects that build folder lists for it.
function(corvane_test_target name kind)
    if(CORVANE_TEST_CODE_FROM)
        set(list ${CORVANE_TEST_CODE_FROM}/test-code/${name}.objects)
        if(NOT EXISTS ${list})
            message(FATAL_ERROR "${list} is missing: configure ${CORVANE_TEST_CODE_FROM} first")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
        file(STRINGS ${list} sources)
    else()
        set(sources ${ARGN})
    endif()
    if(kind STREQUAL "EXECUTABLE")
        add_executable(${name} ${sources})
    elseif(kind STREQUAL "OBJECT" AND CORVANE_TEST_CODE_FROM)
        # Objects as the consumers' sources: each program links all of them.
        add_library(${name} INTERFACE)
        target_sources(${name} INTERFACE ${sources})
    else()
        add_library(${name} ${kind} ${sources})
    endif()
    if(CORVANE_TEST_CODE_FROM)
        if(TARGET ${name} AND NOT kind STREQUAL "OBJECT")
            set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
        endif()
    else()
        file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-code/${name}.objects
             CONTENT "$<JOIN:$<TARGET_OBJECTS:${name}>,\n>\n")
    endif()
endfunction()

# corvane_add_gtest(NAME source... ) — a GoogleTest program for one layer, labelled by its folder.
function(corvane_add_gtest name)
    corvane_test_target(${name} EXECUTABLE ${ARGN})
    # A layer's test files in one unit (at most 15 of them): GoogleTest's and Qt's templates are
    # made once for all, 2–7 s less a program than in units of 8 files.
    set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
    target_link_libraries(${name} PRIVATE corvane_test_main corvane_core GTest::gtest GTest::gmock)
    corvane_warnings(${name})
    corvane_test_code(${name})
    if(CORVANE_PRECOMPILE_TESTS)
        target_precompile_headers(${name} REUSE_FROM corvane_test_support)
    endif()
    get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    target_compile_definitions(${name} PRIVATE CORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    # Cases of parameterised tests are named by TestSupport::CaseName; the printed parameter
    # (bytes of a struct, addresses among them) stays out of ctest's names.
    if(CORVANE_TEST_EACH_CASE)
        gtest_discover_tests(${name} NO_PRETTY_VALUES
            PROPERTIES LABELS ${layer} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
            DISCOVERY_TIMEOUT 60)
        return()
    endif()
    # One test per suite, with the long cases of tests/test-costs.txt on their own: a process of
    # a test program takes 0.035 s to start and end (0.1 s sanitized) before any case runs.
    set(tests ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    set(costs ${PROJECT_SOURCE_DIR}/tests/test-costs.txt)
    set(script ${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake)
    add_custom_command(OUTPUT ${tests}
        COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${name}> -D CTEST_FILE=${tests}
                -D COSTS=${costs} -D LABELS=${layer} -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
                -D TIMEOUT=60 -P ${script}
        DEPENDS ${name} ${costs} ${script}
        COMMENT "Listing the cases of ${name}"
        VERBATIM)
    add_custom_target(${name}_suites ALL DEPENDS ${tests})
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include} "if(EXISTS [==[${tests}]==])\n  include([==[${tests}]==])\n"
         "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
