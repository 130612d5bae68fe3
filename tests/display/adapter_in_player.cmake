# The player with the test display adapter required at start-up and no X
# server at all: display 1 and a second display open, move, resize, get
# their titles, hide, show and close through the adapter; monitors, screen
# modes and the adapter's name are the adapter's; installing and removing a
# CloseWindow handler tells the adapter that close requests are handled.
# Without the adapter the same run needs an X server and fails.
# Invoked by CTest with PLAYER, OVC, PLUGIN and WORKDIR.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${PLAYER} ${PLUGIN} DESTINATION ${WORKDIR})
file(WRITE ${WORKDIR}/displays.ovs [[
DebugPrint(GetAttribute(#DISPLAY, 0, #ATTRADAPTER))
local m = GetMonitors()
DebugPrint(m[0].x, m[0].y, m[0].width, m[0].height, ListItems(m))
local modes = GetDisplayModes()
DebugPrint(modes[0].width, modes[0].height, modes[1].width, modes[1].height)
local id = CreateDisplay(nil, {title = "Two", width = 100, height = 50})
OpenDisplay(id)
MoveDisplay(10, 20)
SetTitle("Renamed")
ChangeDisplaySize(200, 100)
InstallEventHandler({CloseWindow = function() end})
InstallEventHandler({OnKeyDown = function() end})
InstallEventHandler({CloseWindow = 0})
HideDisplay()
ShowDisplay()
SelectDisplay(1)
CloseDisplay(id)
FreeDisplay(id)
-- Menus are not the adapter's.
ExitOnError(False)
DisableMenuItem(1, "quit")
DebugPrint(GetLastError() == #ERR_DISPLAYADAPTERSUPPORT)
]])
execute_process(COMMAND ${OVC} -o displays.ova displays.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the test script does not compile")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ORVELLA_ADAPTER_LOG=${WORKDIR}/adapter.log
                        ${WORKDIR}/orvella -QUIET -DEBUGDEVICE x -REQUIREPLUGINS ovt_displayadapter
                        ${WORKDIR}/displays.ova
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
set(expected "ovt_displayadapter\n0 0 800 600 1\n640 480 800 600\n1\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "with the adapter: status ${rc}, output:\n${out}\nexpected:\n${expected}\n${err}")
endif()
file(READ ${WORKDIR}/adapter.log log)
set(expected_log [[adapter 0 then 1518
open "Orvella" 80 60 640 480 flags 0
activate "Orvella" 1
open "Two" 350 275 100 50 flags 0
move "Two" 10 20
title "Two" "Renamed"
size "Renamed" 300 250 200 100
attribute "Renamed" 1 = 1
attribute "Renamed" 1 = 1
attribute "Renamed" 1 = 0
hide "Renamed"
show "Renamed"
activate "Orvella" 1
close "Renamed"
close "Orvella"
]])
if(NOT log STREQUAL expected_log)
  message(FATAL_ERROR "the adapter saw:\n${log}\nexpected:\n${expected_log}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${WORKDIR}/orvella -QUIET -DEBUGDEVICE x
                        ${WORKDIR}/displays.ova
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(rc EQUAL 0 OR NOT out MATCHES "Error opening connection to X server")
  message(FATAL_ERROR "without the adapter: status ${rc}, output:\n${out}\n${err}")
endif()
