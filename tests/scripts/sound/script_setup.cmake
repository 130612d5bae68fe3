# Sound scripts play through ALSA's file plugin into a null sink, set up in
# a private HOME inside the work folder: the first PCM of a format writes
# the capture file named by its rate, channels and bits, later ones of the
# same format NAME.0001, NAME.0002 and so on.
#
# Lines of the script:
#   --! options OPTIONS      player options before the applet
#   --! capture NAME         after the run, "NAME: N bytes" and the bytes in
#                            hex (at most 64) or their MD5
#   --! written NAME         after the run, "NAME: written" when the capture
#                            file holds anything (its length depends on time)
#   --! soxi FILE            after the run, what sox says of a file the
#                            script wrote: channels, rate, bits, samples
#   --! values NAME          after the run, "NAME: values" and the distinct
#                            16-bit values of a capture in the order they
#                            first appear, as 4-digit hexadecimal words
#   --! adapter              the player plays through the test audio adapter
#                            (required at start-up, so the player and the
#                            adapter run from a folder of their own); the
#                            adapter's log of channel calls is adapter.log
#   --! text NAME            after the run, the lines of a text file
set(home ${WORKDIR}/home)
file(MAKE_DIRECTORY ${home})
file(WRITE ${home}/.asoundrc
     "pcm.!default { type file; slave.pcm \"null\"; file \"${WORKDIR}/capture_%r_%c_%b.raw\"; "
     "format \"raw\"; truncate false }\n")
set(SCRIPT_ENV HOME=${home} XDG_RUNTIME_DIR=${home} XDG_CONFIG_HOME=${home}/.config)

file(STRINGS ${SCRIPT} adapter_line REGEX "^--! adapter$")
if(adapter_line)
  require_adapter($ENV{OVT_AUDIO_ADAPTER} ovt_audioadapter)
  list(APPEND SCRIPT_ENV OVT_AUDIO_ADAPTER_LOG=${WORKDIR}/adapter.log)
endif()

file(STRINGS ${SCRIPT} option_lines REGEX "^--! options ")
foreach(line IN LISTS option_lines)
  string(REGEX REPLACE "^--! options " "" options "${line}")
  separate_arguments(options)
  list(APPEND SCRIPT_ARGS ${options})
endforeach()

macro(script_finish)
  file(STRINGS ${SCRIPT} finish_lines REGEX "^--! (capture|written|soxi|values|text) ")
  foreach(finish_line IN LISTS finish_lines)
    string(REGEX REPLACE "^--! (capture|written|soxi|values|text) (.*)$" "\\1;\\2" finish_item "${finish_line}")
    list(GET finish_item 0 finish_kind)
    list(GET finish_item 1 finish_name)
    set(finish_path ${WORKDIR}/${finish_name})
    if(NOT EXISTS ${finish_path})
      string(APPEND actual "${finish_name}: missing\n")
    elseif(finish_kind STREQUAL "capture")
      file(SIZE ${finish_path} finish_size)
      string(APPEND actual "${finish_name}: ${finish_size} bytes")
      if(finish_size LESS_EQUAL 64)
        file(READ ${finish_path} finish_hex HEX)
        string(APPEND actual " ${finish_hex}")
      else()
        file(MD5 ${finish_path} finish_md5)
        string(APPEND actual " md5 ${finish_md5}")
      endif()
      string(APPEND actual "\n")
    elseif(finish_kind STREQUAL "values")
      file(READ ${finish_path} finish_hex HEX)
      string(REGEX MATCHALL "...." finish_words "${finish_hex}")
      list(REMOVE_DUPLICATES finish_words)
      string(APPEND actual "${finish_name}: values")
      foreach(finish_word IN LISTS finish_words)
        # Little-endian bytes turned into the word they make.
        string(SUBSTRING ${finish_word} 0 2 finish_low)
        string(SUBSTRING ${finish_word} 2 2 finish_high)
        string(APPEND actual " ${finish_high}${finish_low}")
      endforeach()
      string(APPEND actual "\n")
    elseif(finish_kind STREQUAL "text")
      file(READ ${finish_path} finish_text)
      string(APPEND actual "${finish_text}")
    elseif(finish_kind STREQUAL "written")
      file(SIZE ${finish_path} finish_size)
      if(finish_size GREATER 0)
        string(APPEND actual "${finish_name}: written\n")
      else()
        string(APPEND actual "${finish_name}: empty\n")
      endif()
    else()
      set(finish_info "")
      foreach(finish_flag -c -r -b -s)
        execute_process(COMMAND sox --i ${finish_flag} ${finish_path}
                        OUTPUT_VARIABLE finish_value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE finish_rc)
        if(NOT finish_rc EQUAL 0)
          set(finish_value "?")
        endif()
        list(APPEND finish_info ${finish_value})
      endforeach()
      string(REPLACE ";" " " finish_info "${finish_info}")
      string(APPEND actual "${finish_name}: ${finish_info}\n")
    endif()
  endforeach()
endmacro()
