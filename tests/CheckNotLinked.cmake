# Fails when BINARY loads a library matching FORBIDDEN (a regular expression over
# ldd's output), named WHAT in the messages; a binary without Qt Core is taken for
# the wrong one. The core and the command-line tool load no Qt Gui or Widgets, and
# the programs no Qt Network (they talk TCP through the link area's own sockets;
# Qt Network would pull its own dependencies into every start).
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${BINARY}")
endif()
if(libraries MATCHES "${FORBIDDEN}")
  message(FATAL_ERROR "${BINARY} links ${WHAT}:\n${libraries}")
endif()
if(NOT libraries MATCHES "libQt6Core")
  message(FATAL_ERROR "${BINARY} does not link Qt Core; is it the right binary?\n${libraries}")
endif()
message(STATUS "${BINARY} links Qt Core and not ${WHAT}")
