# Writes one sweep script from its table, compiles it and runs it with the
# player. Invoked by CTest under the run's own X server (ovxrun) with
# OVSWEEP, OVC, PLAYER, OVPEAK, OVCDXL (or empty), FIXTURE (empty, or a
# command that runs the player beside test servers), TABLE, MEMORY (MiB),
# SANITIZED and WORKDIR.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${OVSWEEP} ${TABLE} ${WORKDIR}/sweep.ovs
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ovsweep failed:\n${err}")
endif()
execute_process(COMMAND ${OVC} -o ${WORKDIR}/sweep.ova sweep.ovs
                WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the sweep script does not compile:\n${err}")
endif()

# A short video with sound, "clip.cdxl", for the tables that play one.
if(OVCDXL)
  execute_process(COMMAND ${OVCDXL} clip.cdxl --frames 6 --sound 400 WORKING_DIRECTORY ${WORKDIR}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ovcdxl failed")
  endif()
endif()
# Sounds play into ALSA's null sink, set up in a private HOME.
set(home ${WORKDIR}/home)
file(WRITE ${home}/.asoundrc "pcm.!default { type file; slave.pcm \"null\"; file \"/dev/null\"; format \"raw\" }\n")
set(environment HOME=${home} XDG_RUNTIME_DIR=${home} XDG_CONFIG_HOME=${home}/.config)
# "--! console" in a table: GTK finds no desktop (no DISPLAY), so requesters
# are the console ones, which answer at once as cancelled on the player's
# empty standard input; the player reaches its X server through -XSERVER.
set(options -QUIET -DEBUGDEVICE x)
file(STRINGS ${TABLE} console REGEX "^--! console$")
if(console)
  list(PREPEND environment --unset=DISPLAY)
  list(APPEND options -XSERVER $ENV{DISPLAY})
endif()
if(SANITIZED)
  # AddressSanitizer reserves far more address space than any limit would
  # allow; its own watch of the resident size stops the player instead.
  set(bound ${CMAKE_COMMAND} -E env ${environment} "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:hard_rss_limit_mb=${MEMORY}")
else()
  math(EXPR bytes "${MEMORY} * 2 * 1048576")
  set(bound ${CMAKE_COMMAND} -E env ${environment} prlimit --as=${bytes} ${OVPEAK} ${MEMORY})
endif()
# 100 seconds, times the tree's slowness (ORVELLA_TEST_TIME_SCALE).
set(player_limit 100)
if(DEFINED ENV{ORVELLA_TEST_TIME_SCALE})
  math(EXPR player_limit "100 * $ENV{ORVELLA_TEST_TIME_SCALE}")
endif()
execute_process(COMMAND ${FIXTURE} ${bound} ${PLAYER} ${options} ${WORKDIR}/sweep.ova
                WORKING_DIRECTORY ${WORKDIR} INPUT_FILE /dev/null
                RESULT_VARIABLE rc OUTPUT_FILE ${WORKDIR}/output.txt ERROR_VARIABLE err
                TIMEOUT ${player_limit})
file(STRINGS ${WORKDIR}/output.txt lines)
list(LENGTH lines count)
set(last "")
if(count GREATER 0)
  list(GET lines -1 last)
endif()
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT last MATCHES "^done [0-9]+$")
  set(tail "")
  if(count GREATER 0)
    math(EXPR from "${count} - 5")
    if(from LESS 0)
      set(from 0)
    endif()
    list(SUBLIST lines ${from} 5 tail)
    list(JOIN tail "\n" tail)
  endif()
  # Lines that test nothing and set-up that fails, each named by the script.
  set(faults "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(tests nothing|set-up fails): ")
      string(APPEND faults "${line}\n")
    endif()
  endforeach()
  message(FATAL_ERROR "the sweep of ${TABLE} failed (${rc}):\n${err}\n${faults}last calls:\n${tail}")
endif()
message("${last}")
