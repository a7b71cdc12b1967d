#!/usr/bin/env bash
# Builds the Debian source package and its binaries
# (scripts/build-deb-source.sh) into OUT (default: build-deb in the
# checkout) and checks them as Debian checks a package: lintian on the
# .changes (no error and no warning, informational and pedantic tags shown),
# test_package on the binaries, an install with apt and both programs
# started, the package's own autopkgtests against the installed packages,
# and their removal; on Debian 12 also piuparts (install and purge in a
# fresh root of its own). It installs and removes packages, so run it as
# root (or with sudo) on a machine or root made for it, as CI does.
#   scripts/check-packages.sh [OUT]
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../build-deb}")
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
# Only what an earlier build left, so that the .changes is this build's.
rm -f "$out"/*.dsc "$out"/*.tar.* "$out"/*.changes "$out"/*.buildinfo "$out"/*.deb
scripts/build-deb-source.sh "$out"
changes=("$out"/*.changes)
debs=("$out"/vorn-export_*.deb "$out"/vorntotabbedtext_*.deb)

lintian --info --pedantic --fail-on error,warning "${changes[@]}"

cmake --preset ci >/dev/null
cmake --build --preset ci --target test_package
VORN_PACKAGES="$out" ctest --preset ci -R '^test_package$'

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt[@]}" install -y --no-install-recommends "${debs[@]}"
vorn-export --version
VornToTabbedText --version
# The tests of debian/tests, on this machine, against the packages installed.
"${as_root[@]}" autopkgtest "${changes[@]}" -- null
"${apt[@]}" remove -y vorn-export vorntotabbedtext
for program in /usr/bin/vorn-export /usr/bin/VornToTabbedText; do
  if [ -e "$program" ]; then echo "check-packages.sh: $program is left after removal" >&2; exit 1; fi
done

if [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ]; then
  # piuparts makes its root with debootstrap the first time and keeps it, as
  # a tarball, for the runs after.
  cache=${VORN_PIUPARTS_CACHE:-/var/cache/vorntotabbedtext/piuparts}
  base="$cache/bookworm.tar.gz"
  "${as_root[@]}" mkdir -p "$cache"
  if [ -e "$base" ]; then keep=(--basetgz="$base"); else keep=(--save="$base"); fi
  "${as_root[@]}" piuparts --distribution=bookworm "${keep[@]}" "${debs[@]}"
fi
