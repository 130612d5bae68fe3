# Video scripts play their sound as the sound scripts do (ALSA's file
# plugin, see ../sound/script_setup.cmake, whose directives work here too)
# and write their videos before the run:
#   --! cdxl NAME OPTIONS    ovcdxl NAME OPTIONS in the work folder
#   --! write NAME TEXT      a file NAME holding the line TEXT
#   --! videoplugin          the test video plugin in the work folder
#   --! sound NAME           after the run, "NAME: " and the distinct
#                            non-zero 16-bit values of a capture in the
#                            order they first appear
include(${CMAKE_CURRENT_LIST_DIR}/../sound/script_setup.cmake)

run_directive_tool(cdxl $ENV{OVT_CDXL})

file(STRINGS ${SCRIPT} write_lines REGEX "^--! write ")
foreach(line IN LISTS write_lines)
  string(REGEX REPLACE "^--! write ([^ ]+) (.*)$" "\\1;\\2" write_item "${line}")
  list(GET write_item 0 write_name)
  list(GET write_item 1 write_text)
  file(WRITE ${WORKDIR}/${write_name} "${write_text}\n")
endforeach()
file(STRINGS ${SCRIPT} videoplugin_line REGEX "^--! videoplugin$")
if(videoplugin_line)
  file(COPY $ENV{OVT_VIDEO_PLUGIN} DESTINATION ${WORKDIR})
endif()

macro(script_finish)
  _script_finish()
  file(STRINGS ${SCRIPT} sound_lines REGEX "^--! sound ")
  foreach(sound_line IN LISTS sound_lines)
    string(REGEX REPLACE "^--! sound " "" sound_name "${sound_line}")
    set(sound_path ${WORKDIR}/${sound_name})
    string(APPEND actual "${sound_name}:")
    if(EXISTS ${sound_path})
      file(READ ${sound_path} sound_hex HEX)
      string(REGEX MATCHALL "...." sound_words "${sound_hex}")
      list(REMOVE_DUPLICATES sound_words)
      list(REMOVE_ITEM sound_words 0000)
      foreach(sound_word IN LISTS sound_words)
        string(SUBSTRING ${sound_word} 0 2 sound_low)
        string(SUBSTRING ${sound_word} 2 2 sound_high)
        string(APPEND actual " ${sound_high}${sound_low}")
      endforeach()
    else()
      string(APPEND actual " missing")
    endif()
    string(APPEND actual "\n")
  endforeach()
endmacro()
