#!/usr/bin/env bash
# Makes the single-file SQLite (sqlite3.c, sqlite3.h, config.h) from Debian's
# source package of the library this machine has, configured as Debian's own
# build configures it, and lists the compile options Debian's build gives
# that file (feature and platform definitions, not warnings or hardening).
# The fuzz build compiles it with coverage and the sanitizers.
#   scripts/make-sqlite-amalgamation.sh <folder> [<fixes folder>]
# Writes <folder>/amalgamation: sqlite3.c, sqlite3.h, config/config.h,
# compile-options and source-version; kept while the installed version (and
# the fixes) stay the same. Fixes are patches of sqlite3.c named
# <SQLite version>-<what>.patch, applied to that version only. Needs tclsh,
# autoconf, automake, libtool (scripts/install-deps.sh --test) and patch
# (which dpkg-dev brings).
set -euo pipefail

folder=$(mkdir -p "$1" && cd "$1" && pwd)
fixes=${2:-}
out="$folder/amalgamation"
version=$(dpkg-query -W -f='${source:Package} ${source:Version}' libsqlcipher-dev)
if [ -n "$fixes" ]; then
  version="$version, fixes $(cat "$fixes"/*.patch 2>/dev/null | sha256sum | cut -c1-16)"
fi
[ "$(cat "$out/source-version" 2>/dev/null)" = "$version" ] && exit 0

tree=$("$(dirname "$0")/fetch-sqlite-source.sh" "$folder")
build="$folder/configured"
rm -rf "$build" "$out"
mkdir -p "$build"

# What debian/rules gives: its CFLAGS, and the arguments its configure step
# passes on. Evaluated by make itself, so the rules' own comments and
# conditions count as they do in Debian's build.
rules() { env -u CFLAGS -u CPPFLAGS -u DEB_BUILD_OPTIONS make -s -C "$tree" -f debian/rules "$@"; }
# shellcheck disable=SC2016 # make, not the shell, expands $(CFLAGS)
cflags=$(rules --eval='vorn-print-cflags: ; @echo $(CFLAGS)' vorn-print-cflags)
configure_args=$(rules -n override_dh_auto_configure 2>/dev/null | tr -d '\\\n' \
  | sed -n 's/.*dh_auto_configure[[:space:]]*--//p')

# dh_autoreconf: Debian's patches change configure.ac, not configure.
(cd "$tree" && autoreconf -fi) >"$build/autoreconf.log" 2>&1 \
  || { cat "$build/autoreconf.log" >&2; exit 1; }
# shellcheck disable=SC2086 # the rules' arguments are words
(cd "$build" && CFLAGS="$cflags" "$tree/configure" --prefix=/usr $configure_args \
  && make sqlite3.c) >"$build/make.log" 2>&1 || { tail -40 "$build/make.log" >&2; exit 1; }

# The command Debian's build compiles the library with, its definitions and
# aliasing rule kept.
(cd "$build" && make -n sqlite3.lo) | tr ' ' '\n' \
  | grep -E '^(-D[A-Za-z_][A-Za-z0-9_]*(=.*)?|-fno-strict-aliasing)$' \
  | grep -v '^-D_FORTIFY_SOURCE' >"$build/compile-options"
grep -q '^-DSQLITE_HAS_CODEC$' "$build/compile-options" \
  || { echo "make-sqlite-amalgamation.sh: no SQLITE_HAS_CODEC in Debian's build" >&2; exit 1; }
if [ -n "$fixes" ]; then
  for fix in "$fixes/$(cat "$tree/VERSION")"-*.patch; do
    [ -f "$fix" ] || continue
    patch --fuzz=0 --forward --quiet -d "$build" sqlite3.c <"$fix" \
      || { echo "make-sqlite-amalgamation.sh: $fix does not apply" >&2; exit 1; }
  done
fi
mkdir -p "$out/config"
cp "$build/sqlite3.c" "$build/sqlite3.h" "$out/"
cp "$build/config.h" "$out/config/"
mv "$build/compile-options" "$out/compile-options"
echo "$version" >"$out/source-version"
# The unpacked source stays for reading SQLite's code at a finding; the
# configured tree and apt's lists are of no further use.
rm -rf "$build" "$folder/apt"
