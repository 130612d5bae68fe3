# The real player with the test vector engine beside it: the script chooses
# it through the engine table by its file name and paths are measured by it;
# a failed choice keeps it. Invoked by CTest with PLAYER, OVC, PLUGIN, WORKDIR.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${PLAYER} ${PLUGIN} DESTINATION ${WORKDIR})
file(WRITE ${WORKDIR}/engine.ovs [=[
local p = StartPath(Nil)
AddBoxToPath(p, 0, 0, 100, 50)
SetFillStyle(#FILLCOLOR)
DebugPrint(GetPathExtents(p))
DebugPrint(GetCurrentPoint(p))
SetVectorEngine("OVT_VecEngine")
DebugPrint(GetPathExtents(p))
DebugPrint(GetCurrentPoint(p))
ExitOnError(False)
SetVectorEngine("missing")
DebugPrint(GetLastError())
DebugPrint(GetCurrentPoint(p))
SetVectorEngine("default")
DebugPrint(GetCurrentPoint(p))
]=])
execute_process(COMMAND ${OVC} -o engine.ova engine.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the test script does not compile")
endif()
execute_process(COMMAND ${WORKDIR}/orvella -QUIET -DEBUGDEVICE x ${WORKDIR}/engine.ova
                WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(expected "0 0 100 50\n0 0\n1 2 11 7\n42 43\n1531\n42 43\n0 0\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "status ${rc}, output:\n${out}\nexpected:\n${expected}\n${err}")
endif()
