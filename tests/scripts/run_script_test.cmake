# Compiles one script, runs it with the player and compares standard output
# with the expected text. Invoked by CTest, under the script's own X server
# (ovxrun), with OVC, PLAYER, SCRIPT, WORKDIR, FIXTURE (a command the player
# runs inside, or empty), DRIVER (drive_player.sh) and TOOLS (the folder of
# ovgrab). README.md describes the directives.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(file ${SCRIPT} NAME)
string(REGEX REPLACE "\\.ovs$" "" stem ${SCRIPT})
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(applet ${WORKDIR}/script.ova)

# Compiled from its own folder so that messages name the script file alone.
execute_process(COMMAND ${OVC} -o ${applet} ${file}
                WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# A folder may prepare the player's run in its script_setup.cmake, which sees
# SCRIPT, WORKDIR and `file`: it may set SCRIPT_ENV (VAR=value items of the
# player's environment) and SCRIPT_ARGS (options before the applet), and
# define the macro script_finish(), run after the player, which may append
# to `actual`. It may run the player with a test adapter required at
# start-up through require_adapter(PLUGIN_FILE MODULE): the player and the
# adapter then run from a folder of their own. It may empty REPORT_ARGS (the
# debug device), so that the final error report goes to the error requester.
set(SCRIPT_ENV "")
set(SCRIPT_ARGS "")
set(REPORT_ARGS -DEBUGDEVICE x)
macro(require_adapter plugin_file module)
  file(COPY ${PLAYER} ${plugin_file} DESTINATION ${WORKDIR}/adapter)
  get_filename_component(player_name ${PLAYER} NAME)
  set(PLAYER ${WORKDIR}/adapter/${player_name})
  list(APPEND SCRIPT_ARGS -REQUIREPLUGINS ${module})
endmacro()
# run_directive_tool(DIRECTIVE TOOL): for each line "--! DIRECTIVE ARGS" of
# the script, runs the program TOOL with ARGS in the work folder (a folder's
# setup writes its test files so); a failure fails the test.
macro(run_directive_tool directive tool)
  file(STRINGS ${SCRIPT} tool_lines REGEX "^--! ${directive} ")
  foreach(tool_line IN LISTS tool_lines)
    string(REGEX REPLACE "^--! ${directive} " "" tool_args "${tool_line}")
    separate_arguments(tool_args)
    execute_process(COMMAND ${tool} ${tool_args} WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE tool_rc)
    if(NOT tool_rc EQUAL 0)
      message(FATAL_ERROR "${tool} ${tool_args} failed")
    endif()
  endforeach()
endmacro()
if(EXISTS ${dir}/script_setup.cmake)
  include(${dir}/script_setup.cmake)
endif()
# "--! memory MIB": the most memory the player may take (a script that asks
# for what cannot be had shows that nothing was allocated for it): the
# player runs under ovpeak (built beside ovgrab), which fails the run when
# the largest resident size of any of its processes was above MIB mebibytes.
file(STRINGS ${SCRIPT} memory_line REGEX "^--! memory [0-9]+$" LIMIT_COUNT 1)
if(memory_line)
  string(REGEX REPLACE "^--! memory " "" memory_limit "${memory_line}")
  set(FIXTURE ${TOOLS}/ovpeak ${memory_limit} ${FIXTURE})
endif()
# "--! addressspace MIB": memory runs out beyond MIB mebibytes, so that a
# script sees what the player does when an allocation fails: the player's
# address space is limited, or under AddressSanitizer, which reserves
# terabytes of it for itself, every single allocation.
file(STRINGS ${SCRIPT} space_line REGEX "^--! addressspace [0-9]+$" LIMIT_COUNT 1)
if(space_line)
  string(REGEX REPLACE "^--! addressspace " "" space_limit "${space_line}")
  if(DEFINED ENV{ORVELLA_SANITIZED})
    list(APPEND SCRIPT_ENV
         "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:allocator_may_return_null=1:max_allocation_size_mb=${space_limit}")
  else()
    math(EXPR space_bytes "${space_limit} * 1048576")
    set(FIXTURE prlimit --as=${space_bytes} ${FIXTURE})
  endif()
endif()
# "--! displayadapter": the test display adapter is required at start-up
# and serves the script's timers from its own event pass, as an adapter
# with an event loop of its own does.
file(STRINGS ${SCRIPT} adapter_line REGEX "^--! displayadapter$")
if(adapter_line)
  require_adapter($ENV{OVT_DISPLAY_ADAPTER} ovt_displayadapter)
  list(APPEND SCRIPT_ENV ORVELLA_ADAPTER_TIMERS=1)
endif()

# "--! plugin NAME" lines copy the test plugin NAME.ovp (tests/plugins) into
# the work folder, where the script loads it.
file(STRINGS ${SCRIPT} plugin_lines REGEX "^--! plugin ")
foreach(line IN LISTS plugin_lines)
  string(REGEX REPLACE "^--! plugin " "" plugin "${line}")
  file(COPY $ENV{OVT_TEST_PLUGINS}/${plugin}.ovp DESTINATION ${WORKDIR})
endforeach()

# A player without steps ends within 100 seconds, times the tree's
# slowness (ORVELLA_TEST_TIME_SCALE): a limit against a hang, not a measure.
set(player_limit 100)
if(DEFINED ENV{ORVELLA_TEST_TIME_SCALE})
  math(EXPR player_limit "100 * $ENV{ORVELLA_TEST_TIME_SCALE}")
endif()

if(rc EQUAL 0)
  # "--! env NAME=VALUE" lines set the player's environment.
  file(STRINGS ${SCRIPT} envs REGEX "^--! env [A-Za-z_][A-Za-z0-9_]*=.*$")
  list(TRANSFORM envs REPLACE "^--! env " "")
  set(player_command ${FIXTURE} ${CMAKE_COMMAND} -E env ${SCRIPT_ENV} ${envs} ${PLAYER} ${SCRIPT_ARGS}
                     -QUIET ${REPORT_ARGS} ${applet})
  # "--! step COMMAND" lines: the driver runs them in order while the player
  # runs.
  file(STRINGS ${SCRIPT} step_lines REGEX "^--! step ")
  set(step_log "")
  if(NOT step_lines)
    execute_process(COMMAND ${player_command}
                    WORKING_DIRECTORY ${WORKDIR}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE actual ERROR_VARIABLE err
                    TIMEOUT ${player_limit})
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
  # A script that needs what this player does not offer yet says so in its
  # first line of output, "skipped: REASON" (its steps may fail then);
  # CTest reports it as skipped.
  if(actual MATCHES "^skipped: ([^\n]*)")
    message("script skipped: ${CMAKE_MATCH_1}")
    return()
  endif()
  # 1 is the player's status after a script error, whose report is part of
  # the expected output; anything else (or text on standard error) fails.
  # Under AddressSanitizer an allocation that "--! addressspace" refuses
  # is reported on standard error as it fails.
  if(space_line AND DEFINED ENV{ORVELLA_SANITIZED})
    string(REGEX REPLACE "==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n" "" err "${err}")
  endif()
  # A script that provokes a report on standard error names it with a line
  # "--! stderr REGEX": standard error must then match REGEX.
  file(STRINGS ${SCRIPT} stderr_line REGEX "^--! stderr " LIMIT_COUNT 1)
  if(stderr_line)
    string(REGEX REPLACE "^--! stderr " "" stderr_pattern "${stderr_line}")
    if(err MATCHES "${stderr_pattern}")
      set(err "")
    else()
      set(err "standard error does not match \"${stderr_pattern}\":\n${err}")
    endif()
  endif()
  if(NOT (rc EQUAL 0 OR rc EQUAL 1) OR NOT err STREQUAL "")
    message(FATAL_ERROR "player failed (${rc}):\n${err}\noutput:\n${actual}\n${step_log}")
  endif()
  # A script may pin the exit status with a "--! status N" line.
  file(STRINGS ${SCRIPT} pinned REGEX "^--! status [0-9]+$")
  if(pinned)
    string(REGEX REPLACE "^--! status " "" pinned "${pinned}")
    if(NOT rc EQUAL pinned)
      message(FATAL_ERROR "player exited with ${rc}, expected ${pinned}\noutput:\n${actual}")
    endif()
  endif()
  if(COMMAND script_finish)
    script_finish()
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
