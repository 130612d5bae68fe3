# Event scripts may ask for named pipes in their work folder before the
# player starts, each on a line "--! fifo PATH" (PATH relative to the work
# folder; its folders are made too): stand-ins for devices that the test's
# steps then feed.
file(STRINGS ${SCRIPT} fifo_lines REGEX "^--! fifo ")
foreach(line IN LISTS fifo_lines)
  string(REGEX REPLACE "^--! fifo " "" fifo "${line}")
  get_filename_component(fifo_dir ${WORKDIR}/${fifo} DIRECTORY)
  file(MAKE_DIRECTORY ${fifo_dir})
  execute_process(COMMAND mkfifo ${WORKDIR}/${fifo} RESULT_VARIABLE fifo_rc)
  if(NOT fifo_rc EQUAL 0)
    message(FATAL_ERROR "mkfifo ${fifo} failed")
  endif()
endforeach()
