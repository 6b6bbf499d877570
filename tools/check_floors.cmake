# Refuses an include that runs up a floor or across one: every `#include "folder/..."` of a file
# under src/FOLDER must name FOLDER itself or one of the folders FOLDER may use below.
#
#   cmake -DSOURCE_DIR=path/to/src -P tools/check_floors.cmake
#
# The build runs it (target dravik_check_floors) and so does ctest (floors.includes).
cmake_minimum_required(VERSION 3.25)

# Each folder of src/ and the folders it may include besides itself, from the ground up.
set(uses_model "")
set(uses_io model)
set(uses_input io model)
set(uses_display io model)
set(uses_persistence display io model)
set(uses_output persistence display io model)
set(uses_engine output persistence input display io model)
set(uses_distributed engine output persistence input display io model)
set(uses_qtgui display io model)
set(uses_shell engine qtgui output persistence input display io model)

file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_floors: SOURCE_DIR (the src/ folder) is not a folder: '${SOURCE_DIR}'")
endif()

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(folders "")
set(problems "")
foreach(entry IN LISTS entries)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}")
    continue()
  endif()
  list(APPEND folders ${entry})
  if(NOT DEFINED uses_${entry})
    string(APPEND problems "\n  src/${entry}/ has no floor: give it one in tools/check_floors.cmake")
  endif()
endforeach()

set(checked 0)
foreach(folder IN LISTS folders)
  if(NOT DEFINED uses_${folder})
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" target "${header}")
      if(target STREQUAL folder OR NOT target IN_LIST folders OR target IN_LIST uses_${folder})
        continue()
      endif()
      list(JOIN uses_${folder} ", " allowed)
      if(allowed STREQUAL "")
        set(allowed "nothing but itself")
      endif()
      string(APPEND problems
             "\n  src/${file} includes \"${header}\": ${folder}/ may use ${allowed}")
    endforeach()
  endforeach()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "Includes that run up a floor or across one:${problems}\n"
                      "(the floors are listed in docs/developing.md, Layout)")
endif()
message(STATUS "Floors: the includes of ${checked} files stay on their floors")
