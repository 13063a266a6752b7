# Lists the suites of the probe program PROBE as every test program's are listed
# (SUITES_SCRIPT), runs them with CTest in the folder WORK and checks the verdict
# CTest gives each suite. Run with cmake -P; fails with the suites that got another.
foreach(input PROBE SUITES_SCRIPT WORK CTEST)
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
if(wrong)
  message(FATAL_ERROR "CTest reported suites otherwise than they ended:${wrong}\n"
                      "--- its output\n${output}${errors}")
endif()
message(STATUS "every suite reported as it ended")
