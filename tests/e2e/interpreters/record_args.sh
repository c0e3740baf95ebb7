#!/bin/sh
# Stands in for the command interpreter: shows the name it was started by and each
# argument on a line of its own, so that a transcript sees the argument vector.
printf 'interpreter %s\r\n' "${0##*/}"
for argument in "$@"; do printf 'argument [%s]\r\n' "$argument"; done
