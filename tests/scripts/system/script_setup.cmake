# System scripts may give the player command-line options ("--! args
# OPTIONS", as display scripts do), compile their applet with header texts
# ("--! ovc OPTIONS": ovc's --title, --version, --copyright, --author and
# --description) and feed the player's standard input: every line
# "--! stdin TEXT" is one line of it, "\r" in TEXT standing for a carriage
# return (a script without such lines keeps the input the test runs with).
include(${CMAKE_CURRENT_LIST_DIR}/../display/script_setup.cmake)

file(STRINGS ${SCRIPT} ovc_line REGEX "^--! ovc " LIMIT_COUNT 1)
if(ovc_line AND rc EQUAL 0)
  string(REGEX REPLACE "^--! ovc " "" ovc_line "${ovc_line}")
  separate_arguments(ovc_options UNIX_COMMAND "${ovc_line}")
  execute_process(COMMAND ${OVC} ${ovc_options} -o ${applet} ${file}
                  WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()

# A script that preloads pictures ("--! preload", as display scripts do) is
# run by a copy of the player in the work folder, beside its test plugins,
# which the player then loads as it starts; "*.ovti" pictures (the test
# image plugins' format) kept beside the scripts are copied there too, and
# the ovt_pixels plugin (README.md), whose commands read the brushes.
file(STRINGS ${SCRIPT} preload_lines REGEX "^--! preload " LIMIT_COUNT 1)
if(preload_lines)
  file(COPY ${PLAYER} ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
  get_filename_component(player_name ${PLAYER} NAME)
  set(PLAYER ${WORKDIR}/${player_name})
  file(GLOB pictures ${dir}/*.ovti)
  file(COPY ${pictures} DESTINATION ${WORKDIR})
endif()

file(STRINGS ${SCRIPT} stdin_lines REGEX "^--! stdin( |$)")
if(stdin_lines)
  set(stdin_text "")
  foreach(line IN LISTS stdin_lines)
    string(REGEX REPLACE "^--! stdin ?" "" line "${line}")
    string(REPLACE "\\r" "\r" line "${line}")
    string(APPEND stdin_text "${line}\n")
  endforeach()
  file(WRITE ${WORKDIR}/stdin.txt "${stdin_text}")
  set(PLAYER sh -c "exec \"$0\" \"$@\" <stdin.txt" ${PLAYER})
endif()

# "--! zeros": the player's standard output is compared with every zero byte
# written as "\0" (the test's reader of the output would drop it).
file(STRINGS ${SCRIPT} zeros_line REGEX "^--! zeros$" LIMIT_COUNT 1)
if(zeros_line)
  set(PLAYER bash -c "set -o pipefail && \"$0\" \"$@\" | sed 's/\\x00/\\\\0/g'" ${PLAYER})
endif()
