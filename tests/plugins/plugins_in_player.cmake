# Invoked by CTest with PLAYER, OVC, PLUGIN and WORKDIR.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${PLAYER} DESTINATION ${WORKDIR})
file(WRITE ${WORKDIR}/uses_plugin.ovs "DebugPrint(ovt_Add(1, 2), ovt_Greet(\"you\"))\n")
execute_process(COMMAND ${OVC} -o uses_plugin.ova uses_plugin.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the test script does not compile")
endif()
set(expected "3 hello you\n")
set(player ${WORKDIR}/orvella)

function(run_player expected_rc expected_out)
  execute_process(COMMAND ${player} -QUIET -DEBUGDEVICE x ${ARGN} ${WORKDIR}/uses_plugin.ova
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL expected_rc OR NOT out STREQUAL expected_out)
    message(FATAL_ERROR "orvella ${ARGN}: status ${rc}, output:\n${out}\nexpected status ${expected_rc}:\n${expected_out}\n${err}")
  endif()
endfunction()

# Without the plugin the commands do not exist.
run_player(1 "uses_plugin.ovs:1: Function ovt_add() not found!\n")
run_player(1 "Error: This program requires ovt_library.ovp!\n" -REQUIREPLUGINS ovt_library)

file(COPY ${PLUGIN} DESTINATION ${WORKDIR})
run_player(0 "${expected}")
run_player(0 "${expected}" -REQUIREPLUGINS ovt_library)
