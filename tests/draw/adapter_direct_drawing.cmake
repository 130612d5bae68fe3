# Boxes and lines drawn while the display adapter double buffers: plain
# ones reach the adapter as one rectangle fill or line with their colour
# word; transparent ones only when the adapter takes a transparency in the
# colour's top byte; gradients, edges, anti-aliased and thick lines still
# arrive as a composed picture. The same holds for a hardware brush (a video
# bitmap of the adapter) selected as the output target. Invoked by CTest with PLAYER, OVC, PLUGIN
# and WORKDIR; the player runs without an X server.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${PLAYER} ${PLUGIN} DESTINATION ${WORKDIR})
file(WRITE ${WORKDIR}/draw.ovs [[
SetFillStyle(#FILLCOLOR)
BeginDoubleBuffer(True)
SetTitle("box")
Box(10, 20, 30, 40, $FF0000)
SetTitle("cut box")
Box(600, 470, 100, 50, $00FF00)
SetTitle("outline")
SetFillStyle(#FILLNONE)
Box(5, 6, 3, 2, $0000FF)
SetFillStyle(#FILLCOLOR)
SetTitle("transparent box")
Box(1, 2, 4, 5, $40123456)
SetTitle("gradient box")
SetFillStyle(#FILLGRADIENT, 2, #RED, #BLUE, 45)
Box(7, 8, 6, 4)
SetFillStyle(#FILLCOLOR)
SetTitle("edged box")
SetFormStyle(#EDGE, $FFFFFF, 2)
Box(20, 30, 5, 5, $FF00FF)
SetFormStyle(#NORMAL)
SetTitle("line")
Line(1, 2, 50, 60, $00FF00)
SetTitle("cut line")
Line(-10, 5, 700, 5, $0000FF)
SetTitle("transparent line")
Line(3, 4, 30, 4, $40654321)
SetTitle("antialiased line")
SetFormStyle(#ANTIALIAS)
Line(0, 0, 20, 10, $FFFFFF)
SetFormStyle(#NORMAL)
SetTitle("thick line")
Line(0, 0, 20, 10, $FFFFFF, 3)
SetTitle("outside")
Box(-50, -50, 10, 10, $FF0000)
Line(-50, -50, -10, -10, $FF0000)
Flip()
EndDoubleBuffer()
]])
file(WRITE ${WORKDIR}/video.ovs [[
SetFillStyle(#FILLCOLOR)
CreateBrush(1, 40, 30, $000000, {hardware = True})
SelectBrush(1)
SetTitle("box")
Box(2, 3, 4, 5, $FF0000)
SetTitle("transparent box")
Box(1, 2, 6, 7, $40123456)
SetTitle("cut outline")
SetFillStyle(#FILLNONE)
Box(30, 25, 20, 20, $0000FF)
SetFillStyle(#FILLCOLOR)
SetTitle("gradient box")
SetFillStyle(#FILLGRADIENT, 2, #RED, #BLUE, 45)
Box(7, 8, 6, 4)
SetFillStyle(#FILLCOLOR)
SetTitle("line")
Line(1, 2, 20, 9, $00FF00)
SetTitle("transparent line")
Line(3, 4, 30, 4, $40654321)
SetTitle("antialiased line")
SetFormStyle(#ANTIALIAS)
Line(0, 0, 20, 10, $FFFFFF)
SetFormStyle(#NORMAL)
SetTitle("end")
EndSelect()
]])
foreach(script draw video)
  execute_process(COMMAND ${OVC} -o ${script}.ova ${script}.ovs WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the test script ${script} does not compile")
  endif()
endforeach()

# Runs the script with the adapter's extra flags and capability word; the
# log from the first title on must be the expected one.
function(run_with script flags caps expected_log)
  file(REMOVE ${WORKDIR}/adapter.log)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ORVELLA_ADAPTER_LOG=${WORKDIR}/adapter.log
                          ORVELLA_ADAPTER_FLAGS=${flags} ORVELLA_ADAPTER_CAPS=${caps}
                          ${WORKDIR}/orvella -QUIET -DEBUGDEVICE x -REQUIREPLUGINS ovt_displayadapter
                          ${WORKDIR}/${script}.ova
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${script} with flags ${flags}: status ${rc}, output:\n${out}\n${err}")
  endif()
  file(READ ${WORKDIR}/adapter.log log)
  string(REGEX REPLACE "^.*title \"Orvella\" " "" log "${log}")
  string(REGEX REPLACE "end double buffer.*$" "" log "${log}")
  string(REGEX REPLACE "title \"[^\"]*\" \"end\".*$" "" log "${log}")
  string(REGEX REPLACE "title \"[^\"]*\" " "" log "${log}")
  if(NOT log STREQUAL expected_log)
    message(FATAL_ERROR "${script} with flags ${flags}: the adapter saw:\n${log}\nexpected:\n${expected_log}")
  endif()
endfunction()

# The adapter double buffers; colours go as they are.
run_with(draw 0x40 0 [["box"
rectfill "box" 10 20 30 40 00ff0000 flags 0
"cut box"
rectfill "cut box" 600 470 40 10 0000ff00 flags 0
"outline"
rectfill "outline" 5 6 3 1 000000ff flags 0
rectfill "outline" 5 7 3 1 000000ff flags 0
"transparent box"
blit "transparent box" 1 2 4 5
"gradient box"
blit "gradient box" 7 8 6 4
"edged box"
blit "edged box" 18 28 9 9
"line"
line "line" 1 2 50 60 0000ff00 flags 0
"cut line"
line "cut line" 0 5 639 5 000000ff flags 0
"transparent line"
blit "transparent line" 3 4 28 1
"antialiased line"
blit "antialiased line" 0 0 21 11
"thick line"
blit "thick line" 0 0 23 13
"outside"
flip "outside"
]])

# The adapter also takes a transparency, as an opacity in the top byte.
run_with(draw 0xC0 0 [["box"
rectfill "box" 10 20 30 40 ffff0000 flags 0
"cut box"
rectfill "cut box" 600 470 40 10 ff00ff00 flags 0
"outline"
rectfill "outline" 5 6 3 1 ff0000ff flags 0
rectfill "outline" 5 7 3 1 ff0000ff flags 0
"transparent box"
rectfill "transparent box" 1 2 4 5 bf123456 flags 0
"gradient box"
blit "gradient box" 7 8 6 4
"edged box"
blit "edged box" 18 28 9 9
"line"
line "line" 1 2 50 60 ff00ff00 flags 0
"cut line"
line "cut line" 0 5 639 5 ff0000ff flags 0
"transparent line"
line "transparent line" 3 4 30 4 bf654321 flags 0
"antialiased line"
blit "antialiased line" 0 0 21 11
"thick line"
blit "thick line" 0 0 23 13
"outside"
flip "outside"
]])

# A hardware brush as output target; without flag 0x80 transparent boxes
# and lines are composed and blitted into it.
run_with(video 0x10 4 [["box"
rectfill "video" 2 3 4 5 00ff0000 flags 2
"transparent box"
blit "video" 1 2 6 7
"cut outline"
rectfill "video" 30 25 10 1 000000ff flags 2
rectfill "video" 30 26 1 4 000000ff flags 2
"gradient box"
blit "video" 7 8 6 4
"line"
line "video" 1 2 20 9 0000ff00 flags 2
"transparent line"
blit "video" 3 4 28 1
"antialiased line"
blit "video" 0 0 21 11
]])

# With flag 0x80 the transparent ones go to the video bitmap as fills.
run_with(video 0x90 4 [["box"
rectfill "video" 2 3 4 5 ffff0000 flags 2
"transparent box"
rectfill "video" 1 2 6 7 bf123456 flags 2
"cut outline"
rectfill "video" 30 25 10 1 ff0000ff flags 2
rectfill "video" 30 26 1 4 ff0000ff flags 2
"gradient box"
blit "video" 7 8 6 4
"line"
line "video" 1 2 20 9 ff00ff00 flags 2
"transparent line"
line "video" 3 4 30 4 bf654321 flags 2
"antialiased line"
blit "video" 0 0 21 11
]])
