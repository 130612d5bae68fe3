# The player with the test audio adapter required at start-up: the adapter
# takes over sound (its four channels, not the default eight), and a plain
# run without it plays on the inbuilt device.
# Invoked by CTest with PLAYER, OVC, PLUGIN and WORKDIR.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR}/home)
file(COPY ${PLAYER} ${PLUGIN} DESTINATION ${WORKDIR})
file(WRITE ${WORKDIR}/home/.asoundrc "pcm.!default { type file; slave.pcm \"null\"; file \"/dev/null\" }\n")
file(WRITE ${WORKDIR}/channels.ovs [[
CreateSample(1, {1, 2, 3, 4}, 8000)
ExitOnError(False)
local played = 0
for i = 1, 6 do
  PlaySample(1, 0)
  if GetLastError() == 0 then played = played + 1 end
end
DebugPrint(played, GetLastError())
]])
execute_process(COMMAND ${OVC} -o channels.ova channels.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the test script does not compile")
endif()

function(run_player expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORKDIR}/home ${WORKDIR}/orvella -QUIET -DEBUGDEVICE x
                          ${ARGN} ${WORKDIR}/channels.ova
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
    message(FATAL_ERROR "orvella ${ARGN}: status ${rc}, output:\n${out}\nexpected:\n${expected}\n${err}")
  endif()
endfunction()

run_player("4 1289\n" -REQUIREPLUGINS ovt_audioadapter)
run_player("6 0\n")
