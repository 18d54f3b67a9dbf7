#!/usr/bin/env bash
# Runs one fuzz target with the arguments given, keeps its whole output in LOG, and shows only
# what matters: the final figures, or the report of what failed.
#   run_target.sh LOG PROGRAM ARGS...
log=$1
shift
"$@" >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
    tail -n 60 "$log"
else
    grep -E '^stat::|^Done|INFO: Seed|INFO: seed corpus' "$log"
fi
exit $status
