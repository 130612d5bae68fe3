# Anim scripts load the small anim files kept beside them (written by
# make_fixtures.py) from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(GLOB fixtures ${dir}/*.gif ${dir}/*.iff ${dir}/*.png)
file(COPY ${fixtures} DESTINATION ${WORKDIR})
