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

# A plugin outside the player's folder, loaded by LoadPlugin with a path
# relative to the current directory; its requester calls are answered by the
# player's requesters: the console ones, reading standard input, since GTK
# finds no desktop (the player reaches its X server through -XSERVER).
file(MAKE_DIRECTORY ${WORKDIR}/elsewhere)
file(COPY ${ASKS_PLUGIN} DESTINATION ${WORKDIR}/elsewhere)
file(WRITE ${WORKDIR}/asks.ovs [[
LoadPlugin("elsewhere/ovt_asks")
DebugPrint("choice", ovt_Ask("Which one?", "Yes|No"))
DebugPrint("file", ovt_File())
DebugPrint("path", ovt_Path())
DebugPrint("none", ovt_File())
]])
execute_process(COMMAND ${OVC} -o asks.ova asks.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the requester script does not compile")
endif()
file(WRITE ${WORKDIR}/answers.txt "1\n${WORKDIR}/asks.ovs\n${WORKDIR}/elsewhere\n\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY
                        ${player} -DEBUGDEVICE x -XSERVER $ENV{DISPLAY} ${WORKDIR}/asks.ova
                WORKING_DIRECTORY ${WORKDIR} INPUT_FILE ${WORKDIR}/answers.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
foreach(line "choice 1" "file ${WORKDIR}/asks.ovs" "path ${WORKDIR}/elsewhere" "none cancel")
  string(FIND "${out}" "${line}\n" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "requesters through a plugin: status ${rc}, no \"${line}\" in:\n${out}\n${err}")
  endif()
endforeach()

# A file adapter that asks for linked files (SetAdapterFlags) serves the
# applet's linked file; without it the player reads the file itself.
file(WRITE ${WORKDIR}/linked.txt "linked text")
file(WRITE ${WORKDIR}/linked.ovs "DebugPrint(FileToString(\"linked.txt\"))\n")
execute_process(COMMAND ${OVC} --chunk -o linked.ovb linked.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the linked-file script does not compile")
endif()
execute_process(COMMAND ${OVAPPLET} -o ${WORKDIR}/linked.ova --link linked.txt=${WORKDIR}/linked.txt ${WORKDIR}/linked.ovb
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ovapplet failed: ${err}")
endif()
file(REMOVE ${WORKDIR}/linked.txt)
function(run_linked expected_out)
  execute_process(COMMAND ${player} -QUIET -DEBUGDEVICE x ${WORKDIR}/linked.ova WORKING_DIRECTORY ${WORKDIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected_out)
    message(FATAL_ERROR "linked file: status ${rc}, output:\n${out}\nexpected:\n${expected_out}\n${err}")
  endif()
endfunction()
run_linked("linked text 11\n")
file(COPY ${CHUNKS_PLUGIN} DESTINATION ${WORKDIR})
run_linked("adapter served linked.txt of 11 bytes 37\n")
