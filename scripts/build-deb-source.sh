#!/usr/bin/env bash
# Builds the Debian source package from this checkout's last commit, and its
# binary packages from that source as Debian builds them (dpkg-buildpackage,
# the tests run inside the build unless DEB_BUILD_OPTIONS holds nocheck).
# Installs what the build needs first (apt-get build-dep, through sudo when
# not root). Leaves the .dsc, the tarballs, the .changes, the .buildinfo and
# every .deb in OUT; uncommitted changes are not in them.
#   scripts/build-deb-source.sh OUT
# The orig tarball is made reproducibly: git archive of the commit without
# debian/, its times the commit's, compressed with no name or time of its own.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
[ "$(id -u)" -ne 0 ] && apt=(sudo "${apt[@]}")
updated=no
install() {
  [ "$updated" = yes ] || "${apt[@]}" update
  updated=yes
  "${apt[@]}" "$@"
}
for tool in dpkg-dev git; do
  dpkg-query -W -f='${Status}' "$tool" 2>/dev/null | grep -q "install ok installed" \
    || install install -y --no-install-recommends "$tool"
done
(cd "$repo" && dpkg-checkbuilddeps >/dev/null 2>&1) \
  || (cd "$repo" && install build-dep -y --no-install-recommends ./)

# Two jobs, as the build presets have, unless DEB_BUILD_OPTIONS says how many.
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=2" ;;
esac

commit=$(git -C "$repo" rev-parse --verify HEAD)
source=$(cd "$repo" && git show "$commit:debian/changelog" | dpkg-parsechangelog -l- -SSource)
version=$(cd "$repo" && git show "$commit:debian/changelog" | dpkg-parsechangelog -l- -SVersion)
upstream=${version%-*}

work=$(mktemp -d "${TMPDIR:-/tmp}/$source-build-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/$source-$upstream"
git -C "$repo" archive --format=tar --prefix="$source-$upstream/" "$commit" -- . ':(exclude)debian' \
  | gzip -n -9 > "$work/${source}_$upstream.orig.tar.gz"
mkdir "$tree"
git -C "$repo" archive --format=tar "$commit" | tar -x -C "$tree"

(cd "$tree" && dpkg-buildpackage -us -uc)

shopt -s nullglob
built=("$work"/*.dsc "$work"/*.tar.* "$work"/*.changes "$work"/*.buildinfo "$work"/*.deb)
cp "${built[@]}" "$out/"
printf '%s\n' "${built[@]##*/}"
