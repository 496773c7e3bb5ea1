# quorvel_verified_fetch(NAME <text> FILE <path> SHA512 <hex> [REMOVE <path>] [WORKING_DIRECTORY <dir>]
#                        COMMAND <command>...)
# Runs COMMAND to fetch FILE unless it is there already, then checks FILE against its pinned
# SHA-512 before anything uses it. A mismatch removes REMOVE (FILE when not given) and stops the
# configure step, so the next run fetches afresh.
function(quorvel_verified_fetch)
  cmake_parse_arguments(F "" "NAME;FILE;SHA512;REMOVE;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT F_REMOVE)
    set(F_REMOVE ${F_FILE})
  endif()
  if(NOT F_WORKING_DIRECTORY)
    set(F_WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  if(NOT EXISTS ${F_FILE})
    message(STATUS "Fetching ${F_NAME}")
    execute_process(COMMAND ${F_COMMAND} WORKING_DIRECTORY ${F_WORKING_DIRECTORY}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 600)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${F_FILE})
      message(FATAL_ERROR "Fetching ${F_NAME} failed:\n${out}")
    endif()
  endif()
  file(SHA512 ${F_FILE} got)
  if(NOT got STREQUAL F_SHA512)
    file(REMOVE_RECURSE ${F_REMOVE})
    message(FATAL_ERROR "${F_NAME}: SHA-512 mismatch (got ${got}); ${F_REMOVE} removed")
  endif()
endfunction()
