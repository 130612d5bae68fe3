# Runs the applet-reader fuzz target for a few hundred inputs with its own
# temporary folder: afterwards that folder is empty, and no file of the
# target's was left in /tmp either. Invoked with FUZZ and WORKDIR.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR}/tmp)
file(GLOB before /tmp/applet_fuzz.*)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORKDIR}/tmp ${FUZZ} -runs=300 -seed=1
                WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzz target failed (${rc}):\n${err}")
endif()
file(GLOB left ${WORKDIR}/tmp/*)
file(GLOB after /tmp/applet_fuzz.*)
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(left OR after)
  message(FATAL_ERROR "files left behind: ${left} ${after}")
endif()
