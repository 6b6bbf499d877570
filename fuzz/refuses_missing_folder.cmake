# The replay of a folder that does not exist must fail with status 1 and name the folder.
#   cmake -DREPLAY=path/to/TARGET_replay -DFOLDER=path/that/is/missing -P refuses_missing_folder.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${REPLAY} ${FOLDER} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE errors)
if(NOT status EQUAL 1 OR NOT errors MATCHES "${FOLDER} is no folder")
  message(FATAL_ERROR "replay of the missing ${FOLDER}: status ${status}, output:\n${out}${errors}")
endif()
