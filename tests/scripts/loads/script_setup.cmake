# Load scripts make the picture files they load before the run, small files
# that claim large pictures:
#   --! picture KIND NAME WIDTH HEIGHT   ovpictures KIND NAME WIDTH HEIGHT
# (tools/ovpictures names the kinds). Their steps stop a load with
# stop_load.sh beside this file.
file(STRINGS ${SCRIPT} picture_lines REGEX "^--! picture ")
foreach(line IN LISTS picture_lines)
  string(REGEX REPLACE "^--! picture " "" picture_args "${line}")
  separate_arguments(picture_args)
  execute_process(COMMAND $ENV{OVT_PICTURES} ${picture_args} WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE picture_rc)
  if(NOT picture_rc EQUAL 0)
    message(FATAL_ERROR "ovpictures ${picture_args} failed")
  endif()
endforeach()
