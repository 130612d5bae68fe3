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
