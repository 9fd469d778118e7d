# cmake -DPROGRAM=... -DARGS="a;b" -DOUT=... -P RunToFile.cmake: runs PROGRAM
# with ARGS and writes its standard output to OUT; fails the build step when
# the program fails, leaving no partial OUT behind.
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_FILE ${OUT}.part RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE ${OUT}.part)
    message(FATAL_ERROR "${PROGRAM} ${ARGS}: exit status ${rc}")
endif()
file(RENAME ${OUT}.part ${OUT})
