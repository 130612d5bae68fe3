# Text scripts find the disk-font fixtures in the "fonts" folder of their
# work folder, one of the places fonts are searched.
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${dir}/fonts DESTINATION ${WORKDIR} PATTERN "*.py" EXCLUDE)
