# Fails when BINARY loads Qt Network: the programs talk TCP through the link area's
# own sockets, and Qt Network would pull its own dependencies into every start.
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${BINARY}")
endif()
if(libraries MATCHES "libQt6Network")
  message(FATAL_ERROR "${BINARY} links Qt Network:\n${libraries}")
endif()
if(NOT libraries MATCHES "libQt6Core")
  message(FATAL_ERROR "${BINARY} does not link Qt Core; is it the right binary?\n${libraries}")
endif()
message(STATUS "${BINARY} links Qt Core and not Qt Network")
