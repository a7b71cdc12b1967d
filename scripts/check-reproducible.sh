#!/usr/bin/env bash
# Builds the binary packages a second time from the same commit and compares
# them with those of a build already made (in OUT, by build-deb-source.sh):
# every .deb must be the same to the byte. The second build differs in what a
# reproducible build must not depend on: its folder, umask, time zone,
# locale, job count, and the tests left out.
#   scripts/check-reproducible.sh OUT
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
built=$(realpath "$1")
cd "$(dirname "$0")/.."
again=$(mktemp -d "${TMPDIR:-/tmp}/vorn-again-XXXXXX")
trap 'rm -rf "$again"' EXIT
(
  umask 0002
  cd /
  env TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS="nocheck parallel=3" \
    "$OLDPWD/scripts/build-deb-source.sh" "$again/out" >"$again/log" 2>&1 \
    || { cat "$again/log" >&2; exit 1; }
)
shopt -s nullglob
first=("$built"/*.deb)
[ ${#first[@]} -gt 0 ] || { echo "check-reproducible.sh: no .deb in $built" >&2; exit 1; }
differ=0
for deb in "${first[@]}"; do
  if ! cmp "$deb" "$again/out/${deb##*/}"; then differ=1; fi
done
again_debs=("$again"/out/*.deb)
if [ ${#again_debs[@]} -ne ${#first[@]} ]; then
  echo "check-reproducible.sh: the second build made ${#again_debs[@]} packages, the first ${#first[@]}" >&2
  differ=1
fi
[ $differ -eq 0 ] && echo "check-reproducible.sh: ${#first[@]} packages identical"
exit $differ
