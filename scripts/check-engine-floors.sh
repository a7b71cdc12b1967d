#!/usr/bin/env bash
# Holds engine/ to its floors. A folder's files include only headers of
# their own folder and of the floors beneath it, each named with its
# folder; only the reader's own floors (defences/, sqlite/, reader/) see
# SQLite's header; and, given a build folder, the program-side libraries
# refer to no SQLite function at all.
#   usage: scripts/check-engine-floors.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A beneath=(
  [ground]=""
  [defences]="ground"
  [sqlite]="ground defences"
  [reader]="ground defences sqlite"
  [client]="ground"
  [datalayer]="ground client"
)
program_side="ground client datalayer"
failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

for floor in "${!beneath[@]}"; do
  allowed=" $floor ${beneath[$floor]} "
  while IFS=: read -r file _ include; do
    header=${include#*\"}
    header=${header%\"*}
    folder=${header%%/*}
    if [[ $header != */* ]]; then
      [[ -f engine/$floor/$header || -f engine/$floor/${header##*/} ]] || continue
      fail "$file: includes \"$header\" without its folder"
    elif [[ -d engine/$folder && $allowed != *" $folder "* ]]; then
      fail "$file: includes \"$header\", a floor that is not beneath $floor/"
    fi
  done < <(grep -Hn '^#include "' engine/"$floor"/*.h engine/"$floor"/*.cpp || true)
done

for floor in $program_side; do
  if grep -ln '#include <sqlite3.h>' engine/"$floor"/* >/dev/null 2>&1; then
    fail "engine/$floor/ includes SQLite's header: $(grep -l '#include <sqlite3.h>' engine/"$floor"/* | tr '\n' ' ')"
  fi
done

if [[ $# -ge 1 ]]; then
  for floor in $program_side; do
    library=$(find "$1" -name "libengine_$floor.a" -print -quit)
    [[ -n $library ]] || { fail "no libengine_$floor.a under $1"; continue; }
    if nm --undefined-only "$library" | grep -q ' sqlite3_'; then
      fail "$library refers to SQLite: $(nm --undefined-only "$library" | grep ' sqlite3_' | sort -u | head -3 | tr -s ' ')"
    fi
  done
fi

if ((failures > 0)); then
  echo "engine floors: $failures fault(s)" >&2
  exit 1
fi
echo "engine floors hold"
