#!/bin/sh
# The program named by VP_MAN_PROGRAM as help2man reads it: its --help without the usage lines
# (the manual page's SYNOPSIS comes from packaging/man/<program>.h2m), the rest as it is.
if [ "$1" = --help ]; then
    "$VP_MAN_PROGRAM" --help | sed '1,/^$/d'
else
    exec "$VP_MAN_PROGRAM" "$@"
fi
