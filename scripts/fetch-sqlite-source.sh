#!/usr/bin/env bash
# Unpacks Debian's source package of the SQLite library this machine has
# installed (the very version of libsqlcipher-dev) into a folder, for the fuzz
# build's own instrumented copy of it.
#   scripts/fetch-sqlite-source.sh <folder>
# Prints the path of the unpacked source tree. The machine's apt
# configuration stays as it is: source entries derived from its own package
# entries, the package lists and the download go to <folder>/apt, and no root
# rights are needed.
set -euo pipefail

folder=$(mkdir -p "$1" && cd "$1" && pwd)
binary=libsqlcipher-dev
package=$(dpkg-query -W -f='${source:Package}' "$binary")
version=$(dpkg-query -W -f='${source:Version}' "$binary")
tree="$folder/$package-${version#*:}"
if [ -f "$tree/.unpacked" ]; then
  echo "$tree"
  exit 0
fi

apt_dir="$folder/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# The machine's package entries, one-line (sources.list, *.list) and deb822
# stanzas (*.sources) alike, as source entries; switched-off ones left out.
shopt -s nullglob
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list"
done >"$apt_dir/sources.list"
for stanzas in /etc/apt/sources.list.d/*.sources; do
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Enabled:[[:space:]]*no/ { next }
       /(^|\n)Types:[^\n]*deb([[:space:]]|$)/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$stanzas" >"$apt_dir/sources.list.d/$(basename "$stanzas")"
done

apt=(apt-get -q
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User="$(id -un)")
# A repository without sources (some vendors' own) leaves the update with an
# error but takes nothing away: the download below says whether the package
# was found.
"${apt[@]}" update >&2 || echo "fetch-sqlite-source.sh: some source lists could not be fetched" >&2
work="$folder/download"
rm -rf "$work" "$tree"
mkdir -p "$work"
(cd "$work" && "${apt[@]}" source --download-only "$package=$version") >&2
# apt checked each file against the archive's signed index; the maintainer's
# signature of the .dsc would need a keyring this machine need not have.
dpkg-source --no-check -x "$work/${package}_${version#*:}.dsc" "$tree" >&2
# dpkg-source leaves a copy of the upstream tarball beside the tree.
rm -f "$folder"/*.orig.tar.*
touch "$tree/.unpacked"
echo "$tree"
