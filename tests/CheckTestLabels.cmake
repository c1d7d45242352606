# Fails when a test of a binary registered with labels is not selected by one of
# them (ctest -L), as the sanitizer run and the virtual machine's USB run select
# their tests. LABELLED names a file that sets korvane_labelled_binaries to
# "<label>|<binary>" items; CTEST is the ctest program, BUILD_DIR the build tree.
cmake_minimum_required(VERSION 3.25)

# korvane_test_commands(<variable> <ctest arguments...>)
#   Sets <variable> to the program of each test ctest lists, once per test.
function(korvane_test_commands out_var)
  execute_process(COMMAND ${CTEST} -N -V ${ARGN} WORKING_DIRECTORY ${BUILD_DIR}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest -N ${ARGN} failed:\n${listing}")
  endif()
  string(REGEX MATCHALL "Test command: [^ \n]+" commands "${listing}")
  list(TRANSFORM commands REPLACE "^Test command: " "")
  set(${out_var} ${commands} PARENT_SCOPE)
endfunction()

# korvane_count(<variable> <value> <items...>): how many of <items> equal <value>.
function(korvane_count out_var value)
  set(n 0)
  foreach(item IN LISTS ARGN)
    if(item STREQUAL value)
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  set(${out_var} ${n} PARENT_SCOPE)
endfunction()

include(${LABELLED})
korvane_test_commands(all_tests)
set(problems)
set(queried)
foreach(item IN LISTS korvane_labelled_binaries)
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 label)
  list(GET item 1 binary)
  if(NOT label IN_LIST queried)
    list(APPEND queried ${label})
    korvane_test_commands(selected_${label} -L "^${label}$")
  endif()
  korvane_count(total ${binary} ${all_tests})
  korvane_count(selected ${binary} ${selected_${label}})
  if(total EQUAL 0 OR NOT selected EQUAL total)
    string(APPEND problems "\n  ${binary}: ${selected} of its ${total} tests carry the label ${label}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "ctest -L does not select every test of these binaries:${problems}")
endif()
list(LENGTH korvane_labelled_binaries count)
message(STATUS "${count} labels of test binaries: each on every test of its binary")
