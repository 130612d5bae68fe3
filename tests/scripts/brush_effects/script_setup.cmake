# Brush effect scripts load the pictures kept beside them and the ovt_pixels
# plugin (built beside ovgrab) from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(GLOB pictures ${dir}/*.png)
file(COPY ${pictures} ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
