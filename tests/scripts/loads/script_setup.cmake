# Load scripts make the picture files they load before the run, small files
# that claim large pictures:
#   --! picture KIND NAME WIDTH HEIGHT   ovpictures KIND NAME WIDTH HEIGHT
# (tools/ovpictures names the kinds). Their steps stop a load with
# stop_load.sh beside this file. They count the player's page faults with
# the ovt_pixels plugin (built beside ovgrab).
run_directive_tool(picture $ENV{OVT_PICTURES})
file(COPY ${TOOLS}/ovt_pixels.ovp DESTINATION ${WORKDIR})
