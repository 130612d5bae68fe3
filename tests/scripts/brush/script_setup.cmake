# Brush scripts load the pictures kept beside them from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(GLOB pictures ${dir}/*.png)
file(COPY ${pictures} DESTINATION ${WORKDIR})
# The ovt_pixels plugin (built beside ovgrab) doubles as a picture saver.
file(COPY ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
