# remake_applet(OPTIONS...): makes the script's applet again from its chunk
# with ovapplet and OPTIONS, for what ovc alone does not write (window icons,
# display descriptions). Used by the folders' script_setup.cmake; sets rc
# and err as the compilation does.
macro(remake_applet)
  execute_process(COMMAND ${OVC} --chunk -o ${WORKDIR}/script.chunk ${file} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    execute_process(COMMAND $ENV{OVT_OVAPPLET} -o ${applet} ${ARGN} ${WORKDIR}/script.chunk
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
  endif()
endmacro()
