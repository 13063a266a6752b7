# Run by CTest before the tests (a TEST_INCLUDE_FILES script): adds one test for each
# GoogleTest suite of a test program, run as `program --gtest_filter=Suite.*`.
#
# Input variables, set by the per-program script that vantorel_tests generates:
#   VT_TARGET   the test program's target name
#   VT_EXE      the test program
#   VT_LIST     where the added tests are kept between runs
#   VT_DIR      the tests' working folder
#   VT_ENV      the tests' environment (a list of NAME=VALUE)
#   VT_SETUP    the per-program script itself
#   VT_LAUNCHER what runs the program, with its arguments before the program's (a list,
#               empty for none)
#
# The listing is made again only when the program (or this script, or the program's
# own) is newer than the list, so a run of CTest pays it once after each build.

if(NOT EXISTS "${VT_EXE}")
  add_test("${VT_TARGET}_NOT_BUILT" "${VT_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${VT_LIST}" OR "${VT_EXE}" IS_NEWER_THAN "${VT_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${VT_LIST}"
   OR "${VT_SETUP}" IS_NEWER_THAN "${VT_LIST}")
  execute_process(COMMAND "${VT_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${VT_DIR}"
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE listing_result
                  TIMEOUT 60)
  if(NOT listing_result EQUAL 0)
    string(REPLACE "\n" "\n    " listing_errors "${listing_errors}")
    message(FATAL_ERROR "Cannot list the tests of ${VT_EXE} (${listing_result}):\n"
                        "    ${listing_errors}")
  endif()
  # Parameter texts after "#" may hold any character; only the suite lines matter.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(current "${CMAKE_MATCH_1}")
      list(APPEND suites "${current}")
      set(count_${current} 0)
    elseif(current AND line MATCHES "^  [^ ]")
      math(EXPR count_${current} "${count_${current}} + 1")
    endif()
  endforeach()
  set(script "")
  set(launcher "")
  foreach(word IN LISTS VT_LAUNCHER)
    string(APPEND launcher "[==[${word}]==] ")
  endforeach()
  foreach(suite IN LISTS suites)
    # Each case had two minutes of its own; a suite has as many, within a quarter hour.
    math(EXPR timeout "${count_${suite}} * 120")
    if(timeout GREATER 900)
      set(timeout 900)
    endif()
    # A program whose every case that ran was skipped (GTEST_SKIP) ends with code 77
    # (platform/testing/RunAllTests.h): CTest shows the suite as skipped. Only the
    # code tells, never the program's output, so whatever fails after the cases (a
    # leak report at exit, a sanitizer report in the tear-down) still fails it.
    string(APPEND script
           "add_test([==[${suite}]==] ${launcher}[==[${VT_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
           "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${VT_DIR}]==]"
           " TIMEOUT ${timeout} RUN_SERIAL ${VT_SERIAL} SKIP_RETURN_CODE 77"
           " ENVIRONMENT [==[${VT_ENV}]==])\n")
  endforeach()
  file(WRITE "${VT_LIST}" "${script}")
endif()

include("${VT_LIST}")
