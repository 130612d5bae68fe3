# Clipboard scripts load the brush scripts' picture from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${dir}/../brush/picture.png DESTINATION ${WORKDIR})
