# Compiles one script, runs it with the player and compares standard output
# with the expected text. Invoked by CTest, under the script's own X server
# (ovxrun), with OVC, PLAYER, SCRIPT, WORKDIR, DRIVER and TOOLS (the folders
# of ovgrab and the other test tools). README.md describes the hooks.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(file ${SCRIPT} NAME)
string(REGEX REPLACE "\\.ovs$" "" stem ${SCRIPT})
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(applet ${WORKDIR}/script.ova)

# "-- step: COMMAND" lines: shell commands the driver runs in order while
# the player runs.
file(STRINGS ${SCRIPT} step_lines REGEX "^[ \t]*--[ \t]*step:")

# Compiled from its own folder so that messages name the script file alone.
execute_process(COMMAND ${OVC} -o ${applet} ${file}
                WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  set(player_command ${PLAYER} -QUIET -DEBUGDEVICE x ${applet})
  if(NOT step_lines)
    execute_process(COMMAND ${player_command}
                    WORKING_DIRECTORY ${WORKDIR}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE actual ERROR_VARIABLE err
                    TIMEOUT 100)
    set(step_log "")
  else()
    set(ENV{WORKDIR} ${WORKDIR})
    set(ENV{PATH} "${TOOLS}:$ENV{PATH}")
    execute_process(COMMAND bash ${DRIVER} ${SCRIPT} ${WORKDIR}/stdout ${WORKDIR}/stderr ${WORKDIR}/steps.log
                            -- ${player_command}
                    WORKING_DIRECTORY ${WORKDIR}
                    RESULT_VARIABLE rc)
    file(READ ${WORKDIR}/stdout actual)
    file(READ ${WORKDIR}/stderr err)
    file(READ ${WORKDIR}/steps.log step_log)
  endif()
  # 1 is the player's status after a script error, whose report is part of
  # the expected output; anything else (or text on standard error) fails.
  if(NOT (rc EQUAL 0 OR rc EQUAL 1) OR NOT err STREQUAL "")
    message(FATAL_ERROR "player failed (${rc}):\n${err}\noutput:\n${actual}\n${step_log}")
  endif()
else()
  set(actual "compile error: ${err}")
endif()

if(EXISTS ${stem}.out)
  file(READ ${stem}.out expected)
else()
  # Expected lines are the comments that begin with "--> ", in order.
  file(STRINGS ${SCRIPT} marked REGEX "^[ \t]*-->( |$)")
  set(expected "")
  foreach(line IN LISTS marked)
    string(REGEX REPLACE "^[ \t]*--> ?" "" line "${line}")
    string(APPEND expected "${line}\n")
  endforeach()
endif()

if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs for ${file}\n--- expected\n${expected}--- actual\n${actual}---\n${step_log}")
endif()
