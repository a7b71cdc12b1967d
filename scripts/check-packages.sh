#!/usr/bin/env bash
# Builds the Debian packages as a user would (the release preset: programs
# only, Debian's build flags), with any compiler warning an error, and checks
# them with Debian's own tool, lintian: no error and no warning, informational
# tags shown. Then installs both with apt and removes them again, so run it
# as root (or with sudo) on a machine or root made for it, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test

cmake --preset release -DVORN_WARNINGS_AS_ERRORS=ON
cmake --build --preset release
rm -f build-release/*.deb
cpack --preset release
debs=(build-release/vorn-export_*.deb build-release/vorntotabbedtext_*.deb)
# The window's package ships a lintian override for the one tag it accepts,
# appstream-metadata-validation-failed (the metainfo names no home page),
# with its reason. Debian 12's lintian does not know that tag and reports the
# override itself as alien-tag: let that through there alone.
let_through=()
if ! lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
  let_through=(--suppress-tags alien-tag)
fi
lintian --info --pedantic --fail-on error,warning "${let_through[@]}" "${debs[@]}"

apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
[ "$(id -u)" -ne 0 ] && apt=(sudo "${apt[@]}")
"${apt[@]}" install -y --no-install-recommends "${debs[@]/#/./}"
vorn-export --version
VornToTabbedText --version
"${apt[@]}" remove -y vorn-export vorntotabbedtext
for program in /usr/bin/vorn-export /usr/bin/VornToTabbedText; do
  if [ -e "$program" ]; then echo "check-packages.sh: $program is left after removal" >&2; exit 1; fi
done
