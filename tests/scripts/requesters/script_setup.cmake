# Requester scripts: the player shows GTK dialogs, which the steps drive
# with xdotool. GTK gets a private, writable HOME inside the work folder and
# no accessibility bus.
set(home ${WORKDIR}/home)
file(MAKE_DIRECTORY ${home})
set(SCRIPT_ENV HOME=${home} XDG_RUNTIME_DIR=${home} XDG_CONFIG_HOME=${home}/.config NO_AT_BRIDGE=1)
