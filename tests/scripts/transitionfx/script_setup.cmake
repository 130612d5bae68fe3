# Transition scripts compare what the window shows with brushes row by row
# through the ovt_pixels plugin (built beside ovgrab), from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
