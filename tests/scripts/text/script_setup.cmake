# Text scripts find the disk-font fixtures in the "fonts" folder of their
# work folder, one of the places fonts are searched.
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${dir}/fonts DESTINATION ${WORKDIR} PATTERN "*.py" EXCLUDE)
set(vera ${dir}/../../../src/text/fonts/vera)

# The glyph-cache script opens a face from a file of its own, which it
# empties while the face is open.
if(file MATCHES "^tabs_margins")
  file(COPY ${vera}/Vera.ttf DESTINATION ${WORKDIR})
endif()

# The stop scripts of a large glyph of many strokes: Vera Sans with its "W"
# made of sixty slanted bars.
if(file MATCHES "^stop_large_glyph")
  execute_process(COMMAND ${TOOLS}/ovsfnt hatch ${vera}/Vera.ttf ${WORKDIR}/hatch.ttf W 60 RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "ovsfnt hatch failed")
  endif()
endif()

# Installed fonts: faces renamed by ovsfnt (families no machine has) in the
# user's font folder below a HOME of the test's own, one of them a folder
# deeper, with a collection of two faces and a face whose name is too long
# to list; "added" holds a face of the same name that AddFontPath puts first.
if(file MATCHES "^installed_fonts")
  set(user ${WORKDIR}/home/.fonts/truetype/ovtest)
  file(MAKE_DIRECTORY ${user}/deeper ${WORKDIR}/added)
  set(SCRIPT_ENV HOME=${WORKDIR}/home)
  foreach(make
      "rename;${vera}/Vera.ttf;${user}/OvtestSans.ttf;Ovtest Sans;Book"
      "rename;${vera}/Vera.ttf;${user}/deeper/OvtestSansBI.ttf;Ovtest Sans;Bold Italic"
      "rename;${vera}/Vera.ttf;${user}/OvtestSemi.ttf;Ovtest Sans;Semi Bold"
      "rename;${vera}/VeraSe.ttf;${WORKDIR}/serif.ttf;Ovtest Serif;Regular"
      "rename;${vera}/VeraMono.ttf;${WORKDIR}/mono.ttf;Ovtest Mono;Oblique"
      "collect;${user}/Pair.TTC;${WORKDIR}/serif.ttf;${WORKDIR}/mono.ttf"
      "rename;${vera}/VeraMono.ttf;${WORKDIR}/added/OvtestSans.ttf;Ovtest Sans;Book")
    execute_process(COMMAND ${TOOLS}/ovsfnt ${make} RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "ovsfnt ${make} failed")
    endif()
  endforeach()
  string(REPEAT "Long" 75 long)
  execute_process(COMMAND ${TOOLS}/ovsfnt rename ${vera}/Vera.ttf ${user}/Long.ttf ${long} Regular)
endif()
