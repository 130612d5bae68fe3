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
