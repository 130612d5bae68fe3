# "--! icon WxH[s]=FILE" lines: the applet carries these window icons (FILE
# beside the script), so it is made again from the script's chunk with
# ovapplet.
file(STRINGS ${SCRIPT} icon_lines REGEX "^--! icon ")
if(icon_lines)
  set(icon_options "")
  foreach(line IN LISTS icon_lines)
    string(REGEX REPLACE "^--! icon ([0-9]+x[0-9]+s?)=(.*)$" "\\1=${dir}/\\2" icon "${line}")
    list(APPEND icon_options --icon ${icon})
  endforeach()
  execute_process(COMMAND ${OVC} --chunk -o ${WORKDIR}/script.chunk ${file} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    execute_process(COMMAND $ENV{OVT_OVAPPLET} -o ${applet} ${icon_options} ${WORKDIR}/script.chunk
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
  endif()
endif()
