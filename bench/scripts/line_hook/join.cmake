# cmake -DPREFIX=... -DSCRIPT=... -DOUT=... -P join.cmake: the script's body
# run ten times, so that it outweighs the player's start-up, behind the
# prefix's lines.
file(READ ${PREFIX} prefix)
file(READ ${SCRIPT} script)
file(WRITE ${OUT} "${prefix}for repetition = 1, 10 do\n${script}\nend\n")
