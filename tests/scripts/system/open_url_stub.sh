#!/bin/sh
# Stands in for xdg-open in open_url.ovs: records each argument it gets, one
# line each in brackets, and a line "end" after them, in opened.txt of the
# folder it runs in.
for argument in "$@"; do printf '[%s]\n' "$argument"; done >>opened.txt
echo end >>opened.txt
