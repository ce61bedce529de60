# Writes FIRST and then SECOND into OUT.
file(READ ${FIRST} first)
file(READ ${SECOND} second)
file(WRITE ${OUT} "${first}${second}")
