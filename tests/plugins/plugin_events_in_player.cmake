# Invoked by CTest with PLAYER, OVC, POSTER, TIMERS, SCRIPTS and WORKDIR: the
# player runs each script of SCRIPTS with the two event plugins beside it
# (the timer plugin required, so that it becomes the timer adapter); the
# output must equal the script's "--> " lines.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${PLAYER} ${POSTER} ${TIMERS} DESTINATION ${WORKDIR})
get_filename_component(player_name ${PLAYER} NAME)
foreach(name custom_event adapter_timers)
  execute_process(COMMAND ${OVC} -o ${WORKDIR}/${name}.ova ${SCRIPTS}/${name}.ovs RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}.ovs does not compile: ${err}")
  endif()
  file(STRINGS ${SCRIPTS}/${name}.ovs lines REGEX "^--> ")
  set(expected "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^--> " "" line "${line}")
    string(APPEND expected "${line}\n")
  endforeach()
  set(options "")
  if(name STREQUAL "adapter_timers")
    set(options -REQUIREPLUGINS ovt_timers)
  endif()
  execute_process(COMMAND ${WORKDIR}/${player_name} -QUIET -DEBUGDEVICE x ${options} ${WORKDIR}/${name}.ova
                  WORKING_DIRECTORY ${WORKDIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
    message(FATAL_ERROR "${name}: status ${rc}, output:\n${out}\nexpected:\n${expected}\nerrors:\n${err}")
  endif()
endforeach()
