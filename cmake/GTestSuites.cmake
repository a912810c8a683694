# SPDX-License-Identifier: GPL-3.0-or-later
# Run after a GoogleTest program is linked (corvane_add_gtest): lists its cases and writes the
# ctest file that gives ctest one test per suite of cases, each running its suite's cases in one
# process, and a test of its own to each case that COSTS names (the long ones, which would
# otherwise keep their suite running alone at the end of the run). A failing suite's output names
# each case that failed; a case that crashes ends its suite's process, and is the last "[ RUN ]"
# of the output (CORVANE_TEST_EACH_CASE=ON runs the rest of the suite on its own).
#   cmake -D EXECUTABLE=... -D CTEST_FILE=... -D COSTS=... -D LABELS=... -D WORKING_DIR=...
#         -D TIMEOUT=... -P GTestSuites.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXECUTABLE} --gtest_list_tests
    WORKING_DIRECTORY ${WORKING_DIR}
    TIMEOUT ${TIMEOUT}
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
if(listing MATCHES "[][;]")
    message(FATAL_ERROR "${EXECUTABLE}: a case name holds [, ] or ;, which this script does not quote")
endif()

set(alone "")
if(EXISTS "${COSTS}")
    file(STRINGS "${COSTS}" cost_lines REGEX "^[^# ]+ ")
    foreach(line IN LISTS cost_lines)
        string(REGEX REPLACE " .*" "" name "${line}")
        list(APPEND alone "${name}")
    endforeach()
endif()

# The suites in the program's order, each with its cases that run together.
set(suites "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    string(REGEX REPLACE " +#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set("cases_${suite}" "")
    elseif(line MATCHES "^  ([^ ]+)$" AND DEFINED suite)
        set(case "${suite}.${CMAKE_MATCH_1}")
        if(case MATCHES "(^|[./])DISABLED_")
            continue()
        endif()
        list(APPEND "cases_${suite}" "${case}")
    endif()
endforeach()

set(script "")
function(add_gtest name filter more)
    string(APPEND script
        "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABELS}]==]"
        " ENVIRONMENT QT_QPA_PLATFORM=offscreen WORKING_DIRECTORY [==[${WORKING_DIR}]==]${more})\n")
    set(script "${script}" PARENT_SCOPE)
endfunction()
foreach(suite IN LISTS suites)
    set(together "")
    foreach(case IN LISTS "cases_${suite}")
        if(case IN_LIST alone)
            # One case, as gtest_discover_tests made it: a skipped case is reported skipped.
            string(REGEX REPLACE "[-*?]" "?" filter "${case}")
            add_gtest("${case}" "${filter}" " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
        else()
            list(APPEND together "${case}")
        endif()
    endforeach()
    if(together)
        # A suite that passes with a skipped case among them passes: the case's skip shows in
        # the output, and the output of a failing suite names each case that failed.
        list(JOIN together ":" filter)
        # A filter's -, * and ? are its own; in a name, ? stands for them.
        string(REGEX REPLACE "[-*?]" "?" filter "${filter}")
        add_gtest("${suite}" "${filter}" "")
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
