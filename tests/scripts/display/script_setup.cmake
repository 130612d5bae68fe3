# Display scripts may give the player command-line options: a line
# "--! args OPTIONS" puts OPTIONS before the applet.
file(STRINGS ${SCRIPT} args_line REGEX "^--! args " LIMIT_COUNT 1)
if(args_line)
  string(REGEX REPLACE "^--! args " "" args_line "${args_line}")
  separate_arguments(SCRIPT_ARGS UNIX_COMMAND "${args_line}")
endif()
# The pictures kept beside the scripts are loaded from the work folder.
file(GLOB pictures ${dir}/*.png)
file(COPY ${pictures} DESTINATION ${WORKDIR})
# "--! display N=RRGGBB" lines: the applet describes these displays, made
# before the script runs, so it is made again from the script's chunk with
# ovapplet.
file(STRINGS ${SCRIPT} display_lines REGEX "^--! display ")
if(display_lines AND rc EQUAL 0)
  set(display_options "")
  foreach(line IN LISTS display_lines)
    string(REGEX REPLACE "^--! display " "" display "${line}")
    list(APPEND display_options --display ${display})
  endforeach()
  include(${dir}/../remake_applet.cmake)
  remake_applet(${display_options})
endif()
