# Checks that no compile command of the build BUILD defines a macro whose value names
# the source folder SOURCE or the build folder itself: such a command differs in every
# clone, so the compiler cache misses it wherever else the tree lies. The folders
# reach the programs through build_paths (platform/testing/BuildPaths.h), whose one
# file names them. Run with cmake -P; fails with the definitions that name one.
foreach(input BUILD SOURCE)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "CompileCommandsCheck.cmake needs -D${input}=...")
  endif()
endforeach()

set(commands "${BUILD}/compile_commands.json")
if(NOT EXISTS "${commands}")
  message(FATAL_ERROR "${commands} is missing (CMAKE_EXPORT_COMPILE_COMMANDS)")
endif()
file(STRINGS "${commands}" lines REGEX "\"command\":")
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${commands} holds no compile command")
endif()

set(named "")
foreach(line IN LISTS lines)
  string(REGEX MATCHALL "-D[^ ]+" definitions "${line}")
  foreach(definition IN LISTS definitions)
    foreach(folder IN ITEMS "${SOURCE}" "${BUILD}")
      string(FIND "${definition}" "${folder}" at)
      if(at GREATER -1)
        string(REGEX MATCH "-o [^ ]+" output "${line}")
        string(APPEND named "\n  ${output}: ${definition}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(named)
  message(FATAL_ERROR "Compile commands that name the tree's folder:${named}")
endif()
message(STATUS "none of ${count} compile commands names the tree's folder")
