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

# DumpButtons prints the address of the picture, which differs from run to
# run: it is compared as "(ADDRESS)" (a null pointer would still show).
macro(script_finish)
  string(REGEX REPLACE "(BUTTON SYSTEM INFO - BGPIC: -?[0-9]+ )\\(0x[0-9a-f]+\\)" "\\1(ADDRESS)" actual "${actual}")
endmacro()
