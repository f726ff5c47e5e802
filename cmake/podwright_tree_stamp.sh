#!/bin/sh
# usage: podwright_tree_stamp.sh <tree> <stamp>
#
# Lists what podwright reads from <tree> (every folder, and every file whose
# own name does not begin with ".", each with its permissions, size and
# modification time, in the order the file system gives them) and replaces
# <stamp> with that list only when it differs from the last one. A build rule
# that depends on <stamp> therefore re-runs exactly when a file is added,
# removed, renamed or edited, and a no-op build leaves <stamp> untouched.
#
# The names go from find into the list as data, NUL-terminated; they never
# reach make, ninja or a shell command line, which is why no name, however
# odd its bytes, can break the build or run a command.
#
# Errors (a tree that vanished, an unreadable folder) are left to podwright
# itself to report: the list just comes out different, and so the tool runs.
set -u
tree=$1
stamp=$2

mkdir -p "$(dirname -- "$stamp")" || exit 1
find "$tree" \( -type d -printf 'd %m %p\0' \) -o \
  \( -type f ! -name '.*' -printf 'f %m %s %T@ %p\0' \) >"$stamp.new" 2>/dev/null
if cmp -s "$stamp.new" "$stamp"; then
  rm -f "$stamp.new"
else
  mv -f "$stamp.new" "$stamp"
fi
