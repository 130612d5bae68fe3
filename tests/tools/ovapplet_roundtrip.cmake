# ovc writes a bare chunk, ovapplet wraps it into an applet with information
# texts and a constant, and the runner runs it.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/wrap.ovs "DebugPrint('wrapped', 6 * 7)\n")
execute_process(COMMAND ${OVC} --chunk -o ${WORKDIR}/wrap.ovb wrap.ovs
                WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ovc failed")
endif()
execute_process(COMMAND ${OVAPPLET} -o ${WORKDIR}/wrap.ova --title Wrapped --author Tests
                        --const ANSWER=42 --const-string NAME=x ${WORKDIR}/wrap.ovb
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ovapplet failed: ${err}")
endif()
execute_process(COMMAND ${PLAYER} -QUIET ${WORKDIR}/wrap.ova OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT out STREQUAL "wrapped 42\n")
  message(FATAL_ERROR "unexpected output: ${out}")
endif()
execute_process(COMMAND ${OVAPPLET} -o ${WORKDIR}/bad.ova --const NOEQUALS ${WORKDIR}/wrap.ovb
                RESULT_VARIABLE rc ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "ovapplet accepted a constant without a value")
endif()
