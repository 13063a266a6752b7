# Shared build settings and the two helpers every component uses.

set(VANTOREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(VANTOREL_WERROR)
  list(APPEND VANTOREL_WARNINGS -Werror)
endif()

# GNU gold links the large test programs in about half the time of the default linker,
# which every build, cached or not, pays in full.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold VANTOREL_HAS_GOLD)
  if(VANTOREL_HAS_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

if(VANTOREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Unity builds: with VANTOREL_UNITY each library and test program compiles its sources
# in batches, one translation unit per batch, so the heavy headers (Qt, GoogleTest) and
# the sanitizer instrumentation of their inline code are paid once per batch rather than
# once per file. Files of a batch share one scope: helpers with internal linkage must
# have distinct names across a target. A file that cannot share it is listed in
# cmake/UnityAlone.cmake and compiled alone (docs/architecture.md).
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose batch files
# include their sources by absolute path: these include them by their path from the
# repository root (an include folder of every target), so a batch reads the same in
# every clone and the compiler cache finds it directly wherever the clone lies. The
# batches take the place of their sources in the target.
option(VANTOREL_UNITY "Compile each library and test program in unity batches" OFF)
set(VANTOREL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity translation unit")
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)
function(vantorel_unity target)
  if(NOT VANTOREL_UNITY)
    return()
  endif()
  # In a batch every source is an included file, so GCC would take a class of a source
  # that holds a member of an anonymous-namespace type for one in a header; builds
  # without batches still check it where it matters.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(sources ${target} SOURCES)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(kept "")
  set(batch_files "")
  set(batch "")
  set(in_batch 0)
  list(APPEND sources "<end>")
  foreach(source IN LISTS sources)
    if(NOT source STREQUAL "<end>")
      get_filename_component(path ${source} ABSOLUTE)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
      # Only the tree's own sources: generated ones are compiled alone.
      if(path MATCHES "\\.cpp$" AND NOT relative MATCHES "^\\.\\./" AND NOT in_build EQUAL 0
         AND NOT relative IN_LIST VANTOREL_UNITY_ALONE)
        string(APPEND batch "#include \"${relative}\"\n")
        math(EXPR in_batch "${in_batch} + 1")
        # AUTOMOC looks for a class's header beside its source: with the source gone
        # from the target, the header is named instead.
        string(REGEX REPLACE "\\.cpp$" ".h" header "${path}")
        if(EXISTS ${header})
          list(APPEND kept ${header})
        endif()
      else()
        list(APPEND kept ${source})
      endif()
    endif()
    if(in_batch GREATER 0
       AND (source STREQUAL "<end>" OR in_batch EQUAL VANTOREL_UNITY_BATCH_SIZE))
      list(LENGTH batch_files number)
      set(file ${folder}/batch_${number}.cpp)
      # Written only when it changed, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT
           "// A unity batch of ${target} (cmake/Vantorel.cmake).\n${batch}" @ONLY)
      list(APPEND batch_files ${file})
      set(batch "")
      set(in_batch 0)
    endif()
  endforeach()
  # The batched sources leave the target (a source property would take them from every
  # target of the folder that lists them); their batches take their place.
  list(REMOVE_DUPLICATES kept)
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
endfunction()

# vantorel_library(<target> [SHARED] [SOURCES files...] [LINKS targets...])
# Without SOURCES, every .cpp in the calling folder (not its subfolders) is compiled.
# Headers are included by their path from the repository root.
function(vantorel_library target)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${VANTOREL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  vantorel_unity(${target})
endfunction()

set(VANTOREL_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)

# What a test program under umockdev preloads. The sanitizer runtime must come first
# in a sanitized build, or ASan refuses to start.
set(VANTOREL_UMOCKDEV_PRELOAD libumockdev-preload.so.0)
if(VANTOREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(VANTOREL_UMOCKDEV_PRELOAD "${asan_runtime} libumockdev-preload.so.0")
endif()

# vantorel_tests(<target> [UMOCKDEV] [SERIAL] [SOURCES files...] [LINKS targets...])
# One GoogleTest executable per component; without SOURCES, every .cpp in tests/.
# UMOCKDEV links the umockdev harness (platform/testing/umockdev) and runs the
# program's suites with its preload library, so its test beds take the place of
# sysfs, udev and /dev. Programs a test starts inherit the preload. SERIAL runs the
# program's suites with no other test beside them: their devices' events cross
# several threads, which a loaded machine can starve past the waits they expect.
function(vantorel_tests target)
  cmake_parse_arguments(ARG "UMOCKDEV;SERIAL" "" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${VANTOREL_WARNINGS})
  # A program with a main of its own returns platform::testing::runAllTests() from it.
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} vt_build_paths GTest::gtest GTest::gmock
                                          vt_test_main)
  # The programs and data files a test names come through build_paths (by their place
  # below the build's folders), declared for every source of a test program.
  target_compile_options(${target} PRIVATE -include platform/testing/BuildPaths.h)
  # CTest starts the program once for each of its suites (below): a position-dependent
  # test program needs none of the millions of start-up relocations a PIE of this size
  # (vtables, type information, sanitizer metadata) costs, which cuts each start by
  # about 40 %.
  target_link_options(${target} PRIVATE -no-pie)
  vantorel_unity(${target})
  set(environment "VANTOREL_HUNTERS=off")
  set(launcher "")
  if(ARG_UMOCKDEV)
    target_link_libraries(${target} PRIVATE vt_umockdev_testing)
    # umockdev hands each uevent to a program's udev monitors as a datagram of a local
    # socket, whose queue holds 10 by default (net.unix.max_dgram_qlen): a phone's plug
    # alone is about as many, and a full queue aborts the test bed. The queue is a
    # setting of the network namespace: the suites run in one of their own with room
    # for every burst, where one can be made. The preload comes after the namespace's
    # own tools, so that only the test program runs under it.
    set(launcher bash ${PROJECT_SOURCE_DIR}/scripts/lib/isolated
                 --sysctl net.unix.max_dgram_qlen=1024
                 env "LD_PRELOAD=${VANTOREL_UMOCKDEV_PRELOAD}")
  endif()
  # Each suite is a CTest test of its own, listed when CTest starts (cmake/TestSuites.cmake):
  # its cases run in one process, where a process per case would spend most of the
  # run starting sanitized programs. Fixtures set up and tear down every case.
  # Tests never let the server's hunters probe real serial ports or broadcast beyond
  # the host; a test that wants them points them at its simulators.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
       "set(VT_TARGET [==[${target}]==])
set(VT_EXE [==[$<TARGET_FILE:${target}>]==])
set(VT_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(VT_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(VT_ENV [==[${environment}]==])
set(VT_LAUNCHER [==[${launcher}]==])
set(VT_SETUP [==[${include}]==])
set(VT_SERIAL ${ARG_SERIAL})
include([==[${VANTOREL_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# vantorel_desktop_tests(<name> <program> <gtest filter>)
# Runs the cases of <program> that <gtest filter> picks on a desktop of their own
# (scripts/lib/on-desktop: an X server, a window manager that frames windows and a
# 40-pixel panel) at each screen people have: a laptop's 1366 by 768, 1280 by 800
# scaled to 1.25 and 1920 by 1080 scaled to 1.5. Skipped where the desktop's programs
# are missing.
function(vantorel_desktop_tests name program filter)
  foreach(screen "1366x768;1" "1280x800;1.25" "1920x1080;1.5")
    list(GET screen 0 size)
    list(GET screen 1 scale)
    add_test(NAME ${name}_${size}_${scale}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/on-desktop ${size} ${scale}
                     $<TARGET_FILE:${program}> --gtest_filter=${filter})
    # Alone: a window manager starved by other tests answers a window's requests out
    # of turn, and the tests wait on it.
    set_tests_properties(${name}_${size}_${scale} PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
                         RUN_SERIAL TRUE ENVIRONMENT "VANTOREL_HUNTERS=off")
  endforeach()
endfunction()

# Fuzzing: a clang build in which every library is instrumented for libFuzzer and
# fuzz targets are built (preset "fuzz"). The normal presets never need clang.
option(VANTOREL_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VANTOREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VANTOREL_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzzers)
endif()

# vantorel_fuzzer(<target> SOURCES files... [LINKS targets...])
# A libFuzzer target; built only with VANTOREL_FUZZ. scripts/fuzz runs every target
# named *_fuzz with the seeds in a folder fuzz/corpus/<target> beside its sources.
function(vantorel_fuzzer target)
  if(NOT VANTOREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${VANTOREL_WARNINGS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
  add_dependencies(fuzzers ${target})
endfunction()

# vantorel_benchmark(<target> SOURCES files... [LINKS targets...])
# A Google Benchmark program, outside ctest; built when the library is installed. The
# bench preset builds them all optimised (target "benchmarks"). Like the tests, it
# names the build's programs through build_paths (platform/testing/BuildPaths.h).
if(NOT VANTOREL_FUZZ)
  find_package(benchmark QUIET)
  add_custom_target(benchmarks)
endif()
function(vantorel_benchmark target)
  if(NOT benchmark_FOUND OR VANTOREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${VANTOREL_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} vt_build_paths benchmark::benchmark)
  target_compile_options(${target} PRIVATE -include platform/testing/BuildPaths.h)
  add_dependencies(benchmarks ${target})
endfunction()
