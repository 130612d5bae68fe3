# Anim scripts load the small anim files kept beside them (written by
# make_fixtures.py) and the IFF ANIM inputs that fuzzing found from their
# work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(GLOB fixtures ${dir}/*.gif ${dir}/*.iff ${dir}/*.png ${dir}/../../media/anim/fuzz_regressions/anim_reader/*)
file(COPY ${fixtures} DESTINATION ${WORKDIR})
# The ovt_pixels plugin (built beside ovgrab) is also an anim saver.
file(COPY ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
