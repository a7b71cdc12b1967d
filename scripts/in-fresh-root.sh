#!/usr/bin/env bash
# Runs a command in a fresh Debian root of the given release, on a clean clone
# of this repository's HEAD, as a new machine would: nothing installed but
# what debootstrap's minimal variant brings and what the command installs.
#   scripts/in-fresh-root.sh bookworm|trixie COMMAND...
#   e.g. scripts/in-fresh-root.sh trixie scripts/test.sh
# Needs root and debootstrap. The minimal root of each release is made once
# and kept in $VORN_ROOT_CACHE (default /var/cache/vorntotabbedtext/roots),
# as are the packages downloaded; every run starts from a copy of it.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 RELEASE COMMAND..." >&2; exit 2; }
release=$1
shift
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${VORN_ROOT_CACHE:-/var/cache/vorntotabbedtext/roots}
base="$cache/$release-base"
archives="$cache/$release-archives"

# What this script itself uses, on a machine that may not have it yet.
missing=()
for tool in debootstrap git; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -e "$base/.complete" ]; then
  rm -rf "$base"
  mkdir -p "$cache"
  debootstrap --variant=minbase "$release" "$base"
  touch "$base/.complete"
fi
mkdir -p "$archives/partial"

root=$(mktemp -d "${TMPDIR:-/tmp}/vorn-$release-XXXXXX")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[$i]}" 2>/dev/null || umount -lR "${mounted[$i]}" || true
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
rm -f "$root/.complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q --no-hardlinks "$repo" "$root/src"

bind() {
  mkdir -p "${@: -1}"
  mount "$@"
  mounted+=("${@: -1}")
}
bind --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
bind -t proc proc "$root/proc"
bind -t sysfs sys "$root/sys"
bind --bind "$archives" "$root/var/cache/apt/archives"

chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb CI="${CI:-}" LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c 'cd /src && "$@"' bash "$@"
