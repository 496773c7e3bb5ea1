# How a folder declares its tests, so that each folder only names what is its own.

# quorvel_unit_tests(NAME <exe> LIBS <lib>...): every *_test.cpp of the calling folder becomes one
# GoogleTest executable, linked to LIBS, with each test case its own CTest entry. Parameterised
# cases are named by their index: a printed value can hold addresses that change from run to run.
function(quorvel_unit_tests)
  cmake_parse_arguments(arg "" "NAME" "LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${arg_NAME} ${sources})
  target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBS} GTest::gtest_main)
  gtest_discover_tests(${arg_NAME} NO_PRETTY_VALUES)
endfunction()

# quorvel_script_tests(SCRIPT <file.py> PATTERN <regex with one group> PREFIX <p> [PROGRAMS <target>...]
# PROPERTIES ...): one CTest entry <p><name> per line of SCRIPT that PATTERN matches (a test function
# or class), each running `python3 SCRIPT <program>... <name>` from the source tree; the programs are
# the executables of the named targets (default: quorvel). A script in which nothing matches stops
# the configuration rather than silently running no test.
function(quorvel_script_tests)
  cmake_parse_arguments(arg "" "SCRIPT;PATTERN;PREFIX" "PROGRAMS;PROPERTIES" ${ARGN})
  if(NOT arg_PROGRAMS)
    set(arg_PROGRAMS quorvel)
  endif()
  list(TRANSFORM arg_PROGRAMS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE programs)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_SCRIPT})
  file(STRINGS ${arg_SCRIPT} lines REGEX "${arg_PATTERN}")
  if(NOT lines)
    message(FATAL_ERROR "no tests found in ${arg_SCRIPT}")
  endif()
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${arg_PATTERN}.*" "\\1" name "${line}")
    add_test(NAME ${arg_PREFIX}${name}
             COMMAND Python3::Interpreter ${arg_SCRIPT} ${programs} ${name}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${arg_PREFIX}${name} PROPERTIES ${arg_PROPERTIES})
  endforeach()
endfunction()
