#!/bin/sh
# Compares vantri-run with GNAT over generated programs (gnat_compare.py),
# or reports the test as skipped (status 77) where python3 or gnatmake is
# missing.
#   gnat_compare.sh --vantri PATH --run PATH [--seeds 1-120] [--jobs N]
for tool in python3 gnatmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not on the PATH: skipped"
    exit 77
  fi
done
exec python3 "$(dirname "$0")/gnat_compare.py" "$@"
