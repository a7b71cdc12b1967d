#!/usr/bin/env bash
# Installs the Debian packages the build and the program need; with --test,
# also what only the tests, the sanitizer and fuzz builds and the package
# checks need (what the package build needs comes with apt-get build-dep);
# with --bench, also the sqlite3 shell that shell_benchmark measures against.
# Debian 12 and Debian 13 name some of them differently.
#   scripts/install-deps.sh [--test | --bench]
set -euo pipefail

release=$(. /etc/os-release && echo "${VERSION_ID:-}")
case "$release" in
  12) llvm=14 ;;
  13) llvm=19 ;;
  *) echo "install-deps.sh: Debian 12 or 13 expected, found '${release:-unknown}'" >&2; exit 1 ;;
esac

packages=(
  cmake make g++ pkg-config
  qt6-base-dev libgl-dev
  libsqlcipher-dev libinih-dev libcrypt-dev libssl-dev
  # the table reader's system call filter
  libseccomp-dev
  # Debian's build flags and the packages' dependencies (docs/packaging.md)
  dpkg-dev
)
if [ "${1:-}" = "--test" ]; then
  packages+=(
    # the fuzz build: clang with libFuzzer and the sanitizer runtimes, which
    # clang itself only recommends
    clang "libfuzzer-$llvm-dev" "libclang-rt-$llvm-dev"
    # its own SQLite, built from Debian's source package as Debian builds it:
    # the configure script regenerated, the single-file source made by Tcl
    autoconf automake libtool tcl
    # the Debian packages' checks: contents, validators and Debian's own
    file appstream desktop-file-utils groff-base lintian autopkgtest
    # re-drawing the icon (scripts/draw-icons.sh)
    librsvg2-bin
    # the csv files loaded back (tests/loaders): a throwaway PostgreSQL
    # cluster of the release's own server, and the sqlite3 shell
    postgresql sqlite3
    # the encrypted table of the documents' examples (tests/docs)
    sqlcipher
  )
fi
# piuparts checks the packages on Debian 12 alone (scripts/check-packages.sh)
[ "${1:-}" = "--test" ] && [ "$release" = 12 ] && packages+=(piuparts)
if [ "${1:-}" = "--bench" ]; then
  packages+=(sqlite3)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# sudo resets the environment: the variable is passed as part of the command,
# so no package stops to ask a question, for root and for anyone else alike.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
[ "$(id -u)" -ne 0 ] && apt=(sudo "${apt[@]}")
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
