# The start that the fixture scripts (and fuzz/make-corpus.sh) share; each
# sources it first, from its own folder:
#   . "$(dirname "$0")/fixture-prologue.sh"      (a subfolder: ../fixture-prologue.sh)
# It stops the script at the first failing command or unset variable, sets
# `here` to the script's own folder and `work` to a scratch folder that goes
# on exit, and puts the clock in UTC, so that the dates written into the
# archives do not depend on the machine.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC
