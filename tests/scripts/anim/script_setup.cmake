# Anim scripts load the small anim files kept beside them (written by
# make_fixtures.py) and the IFF ANIM inputs that fuzzing found from their
# work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(GLOB fixtures ${dir}/*.gif ${dir}/*.iff ${dir}/*.png ${dir}/../../media/anim/fuzz_regressions/anim_reader/*)
file(COPY ${fixtures} DESTINATION ${WORKDIR})
# The ovt_pixels plugin (built beside ovgrab) is also an anim saver.
file(COPY ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
# A script that loads files claiming more than they hold names the most
# memory the player may take in a line "--! memory MIB": the player runs
# under ovpeak (built beside ovgrab), which fails the run when any process
# of it took more.
file(STRINGS ${SCRIPT} memory_line REGEX "^--! memory [0-9]+$" LIMIT_COUNT 1)
if(memory_line)
  string(REGEX REPLACE "^--! memory " "" memory_limit "${memory_line}")
  set(FIXTURE ${TOOLS}/ovpeak ${memory_limit} ${FIXTURE})
endif()
