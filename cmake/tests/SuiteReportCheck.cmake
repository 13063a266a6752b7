# Lists the suites of the probe program PROBE as every test program's are listed
# (SUITES_SCRIPT), runs them with CTest in the folder WORK and checks the verdict
# CTest gives each suite, and what the summary of skipped cases (SKIPPED_CASES) lists.
# Run with cmake -P; fails with the suites that got another.
foreach(input PROBE SUITES_SCRIPT WORK CTEST SKIPPED_CASES)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "SuiteReportCheck.cmake needs -D${input}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/CTestTestfile.cmake"
     "set(VT_TARGET suite_report_probe)
set(VT_EXE [==[${PROBE}]==])
set(VT_LIST [==[${WORK}/suites.cmake]==])
set(VT_DIR [==[${WORK}]==])
set(VT_ENV [==[ASAN_OPTIONS=detect_leaks=1]==])
set(VT_SERIAL OFF)
include([==[${SUITES_SCRIPT}]==])
")
execute_process(COMMAND "${CTEST}" --test-dir "${WORK}"
                OUTPUT_VARIABLE output ERROR_VARIABLE errors)

set(expected
    AllSkipped=Skipped
    AllDisabled=Skipped
    DISABLED_DisabledSuite=Skipped
    SkippedAndFailed=Failed
    SkippedAndPassed=Passed
    SkippedBesideADisabledOne=Skipped
    FailsAfterItsSkip=Failed
    SkippedThenExitsWithAnError=Failed
    Passed=Passed)
# Without the test's own abort on a sanitizer's report: the leak checker's exit code
# alone must fail the suite.
if(LEAKS_SEEN)
  list(APPEND expected SkippedThenLeaks=Failed)
else()
  list(APPEND expected SkippedThenLeaks=Skipped)
endif()
set(wrong "")
foreach(entry IN LISTS expected)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 suite)
  list(GET pair 1 verdict)
  if(output MATCHES "Test +#[0-9]+: ${suite} [ .]*(\\*\\*\\*)?([A-Za-z]+)")
    set(got "${CMAKE_MATCH_2}")
  else()
    set(got "no verdict")
  endif()
  if(NOT got STREQUAL verdict)
    string(APPEND wrong "\n  ${suite}: ${got}, not ${verdict}")
  endif()
endforeach()
# A run that meets no case at all (a suite gone from the program, a filter that
# chooses none) fails.
execute_process(COMMAND "${PROBE}" --gtest_filter=NoSuchSuite.* RESULT_VARIABLE none_run
                OUTPUT_QUIET ERROR_QUIET)
if(none_run EQUAL 0 OR none_run EQUAL 77)
  string(APPEND wrong "\n  a run of no case ended with ${none_run}, not as a failure")
endif()
# The summary names the cases skipped inside the suites that passed, with their
# reasons, and no other.
execute_process(COMMAND bash "${SKIPPED_CASES}" "${WORK}/Testing/Temporary/LastTest.log"
                OUTPUT_VARIABLE summary RESULT_VARIABLE summary_result)
set(summary_expected "Cases skipped inside suites that passed:\n  SkippedAndPassed.Skipped: not here\n")
if(NOT summary_result EQUAL 0 OR NOT summary STREQUAL summary_expected)
  string(APPEND wrong "\n  the summary of skipped cases (${summary_result}) reads:\n${summary}")
endif()
if(wrong)
  message(FATAL_ERROR "CTest reported suites otherwise than they ended:${wrong}\n"
                      "--- its output\n${output}${errors}")
endif()
message(STATUS "every suite reported as it ended")
