# Requester scripts: the player shows GTK dialogs, which the steps drive
# with xdotool. GTK gets a private, writable HOME inside the work folder and
# no accessibility bus.
set(home ${WORKDIR}/home)
file(MAKE_DIRECTORY ${home} ${home}/.local/share ${home}/.config)
set(SCRIPT_ENV HOME=${home} XDG_RUNTIME_DIR=${home} XDG_CONFIG_HOME=${home}/.config NO_AT_BRIDGE=1)

# "--! console": GTK finds no desktop (no DISPLAY), so the requesters are the
# console ones; the player reaches its X server through -XSERVER.
file(STRINGS ${SCRIPT} console_line REGEX "^--! console$")
if(console_line)
  list(PREPEND SCRIPT_ENV --unset=DISPLAY)
  list(APPEND SCRIPT_ARGS -XSERVER $ENV{DISPLAY})
endif()

# "--! adapter": the test requester adapter is required at start-up (the
# player and the adapter run from a folder of their own); it prints the
# calls it gets.
file(STRINGS ${SCRIPT} adapter_line REGEX "^--! adapter$")
if(adapter_line)
  require_adapter($ENV{OVT_REQUESTER_ADAPTER} ovt_requesteradapter)
endif()

# "--! stubs FOLDER": the desktop libraries come from the stand-ins of
# that folder (tests/platform/x11/CMakeLists.txt) first.
file(STRINGS ${SCRIPT} stubs_line REGEX "^--! stubs [a-z_]+$")
if(stubs_line)
  string(REGEX REPLACE "^--! stubs " "" stubs_folder "${stubs_line}")
  list(APPEND SCRIPT_ENV LD_LIBRARY_PATH=$ENV{OVT_LIBRARY_STUBS}/${stubs_folder})
endif()

# "--! stdin open": the player's standard input stays open without an
# answer (console dialogues wait), instead of ending at once.
file(STRINGS ${SCRIPT} stdin_line REGEX "^--! stdin open$")
if(stdin_line)
  set(FIXTURE bash ${dir}/hold_stdin.sh ${FIXTURE})
endif()

# "--! error requester": the player runs without the debug device, so that
# the report of the error that ended the script goes to the error requester,
# as for a user who starts an applet from a file manager.
file(STRINGS ${SCRIPT} error_requester_line REGEX "^--! error requester$")
if(error_requester_line)
  set(REPORT_ARGS "")
endif()
