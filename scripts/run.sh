#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. With no alias of
# your own configured, it starts on a demo alias with sample tables, made
# fresh in build/demo (your own configuration is never written).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev --target VornToTabbedText vorn-export make_demo_tables

config="${VORNDB_CONFIG:-${XDG_CONFIG_HOME:-$HOME/.config}/vorndb/aliases.ini}"
if [ ! -e "$config" ]; then
  build/tools/make_demo_tables build/demo
  export VORNDB_CONFIG="$PWD/build/demo/aliases.ini"
  echo "No alias configured in $config: using the demo alias in build/demo."
fi
exec build/VornToTabbedText "$@"
