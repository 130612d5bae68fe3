# Transition scripts compare what the window shows with brushes row by row
# through the ovt_pixels plugin (built beside ovgrab), from their work folder.
file(MAKE_DIRECTORY ${WORKDIR})
file(COPY ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})

# "--! displayadapter": the test display adapter is required at start-up
# (the player and the adapter run from a folder of their own) and serves the
# script's timers from its own event pass.
file(STRINGS ${SCRIPT} adapter_line REGEX "^--! displayadapter$")
if(adapter_line)
  require_adapter($ENV{OVT_DISPLAY_ADAPTER} ovt_displayadapter)
  list(APPEND SCRIPT_ENV ORVELLA_ADAPTER_TIMERS=1)
endif()
