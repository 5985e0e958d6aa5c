# Runs COMMAND (a list: the program and its arguments, under the cross-compiling emulator when
# there is one) and fails unless it exits with EXPECTED.
#   cmake -DEXPECTED=69 "-DCOMMAND=prog;arg;..." -P ExitCode.cmake
list(FILTER COMMAND EXCLUDE REGEX "^$")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE code)
if(NOT code EQUAL EXPECTED)
  message(FATAL_ERROR "${COMMAND} exited ${code}, not ${EXPECTED}")
endif()
