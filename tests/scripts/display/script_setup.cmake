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
# before the script runs; "--! preload KIND:ID:FLAGS:FRAMES=FILE" lines: the
# pictures the applet preloads (ovapplet's --preload). The applet is made
# again from the script's chunk with ovapplet then.
file(STRINGS ${SCRIPT} applet_lines REGEX "^--! (display|preload) ")
if(applet_lines AND rc EQUAL 0)
  set(applet_options "")
  foreach(line IN LISTS applet_lines)
    string(REGEX REPLACE "^--! ([a-z]+) (.*)$" "--\\1;\\2" option "${line}")
    list(APPEND applet_options ${option})
  endforeach()
  include(${dir}/../remake_applet.cmake)
  remake_applet(${applet_options})
endif()
