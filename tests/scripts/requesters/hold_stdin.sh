#!/usr/bin/env bash
# hold_stdin.sh COMMAND...: runs COMMAND with a standard input that stays
# open and never brings anything (a FIFO the command itself holds open for
# writing too), so that console dialogues wait for an answer.
fifo=$(mktemp -u) && mkfifo "$fifo" && exec 3<>"$fifo" && rm -f "$fifo" && exec "$@" <&3 3<&-
