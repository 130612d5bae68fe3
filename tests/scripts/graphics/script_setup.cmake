# Graphics scripts load the brush scripts' picture and the pictures kept
# beside them from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${dir}/../brush/picture.png ${dir}/pens.iff DESTINATION ${WORKDIR})
