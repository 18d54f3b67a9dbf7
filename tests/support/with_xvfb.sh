#!/usr/bin/env bash
# Runs a command on a virtual display of its own, as `xvfb-run` does, for tests that run side by
# side: Xvfb itself takes the first free display number (-displayfd), which no search for a free
# number beforehand can do without a race.
#   with_xvfb.sh SCREEN COMMAND...     SCREEN as Xvfb's -screen 0 takes it: 1280x1024x24
set -uo pipefail
screen=$1
shift
dir=$(mktemp -d /tmp/kelvora-xvfb-XXXXXX)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# Xvfb writes its number once it accepts connections; the read ends there, or at the pipe's end
# when Xvfb ends first. A minute only turns a hang into a failure.
number=""
read -r -t 60 number <"$dir/display"
if [ -z "$number" ]; then
    echo "with_xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi
export DISPLAY=":$number"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit $status
