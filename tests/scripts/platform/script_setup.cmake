# "--! icon WxH[s]=FILE" lines: the applet carries these window icons (FILE
# beside the script), so it is made again from the script's chunk with
# ovapplet.
file(STRINGS ${SCRIPT} icon_lines REGEX "^--! icon ")
if(icon_lines)
  set(icon_options "")
  foreach(line IN LISTS icon_lines)
    string(REGEX REPLACE "^--! icon ([0-9]+x[0-9]+s?)=(.*)$" "\\1=${dir}/\\2" icon "${line}")
    list(APPEND icon_options --icon ${icon})
  endforeach()
  include(${dir}/../remake_applet.cmake)
  remake_applet(${icon_options})
endif()
