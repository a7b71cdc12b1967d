#!/usr/bin/env bash
# Runs the examples of Markdown documents as a user would copy them, so the
# documents cannot drift from the programs. A fenced block whose info string
# is "sh example" is run by bash -e; a fenced block marked "text output"
# right after it (blank lines between allowed) is what it must print on
# standard output, byte for byte. Each document's blocks run in order, in a
# fresh HOME that is also their working folder, with PROGRAMS first on PATH,
# no configuration of the caller's, and LANG=C.UTF-8, the locale of a
# minimal system.
#   run-examples.sh PROGRAMS DOCUMENT...
set -uo pipefail

programs=$(cd "$1" && pwd) || exit 2
shift
failures=0

# Writes the document's blocks into folder as 1.sh, 2.sh, ... with 1.out
# beside a block that shows its output. A fence may be indented (a block
# inside a list item); its indent is taken off the block's lines.
extract() {
    local document=$1 folder=$2 n=0 mode= pending= indent= line fence
    while IFS= read -r line || [ -n "$line" ]; do
        fence=${line#"${line%%[! ]*}"}
        if [ -n "$mode" ]; then
            if [ "$fence" = '```' ]; then
                [ "$mode" = sh ] && pending=1
                mode=
            elif [ "$mode" != other ]; then
                printf '%s\n' "${line#"$indent"}" >>"$folder/$n.$mode"
            fi
            continue
        fi
        indent=${line%%[! ]*}
        case $fence in
            '```sh example') n=$((n + 1)); mode=sh; : >"$folder/$n.sh" ;;
            '```text output')
                if [ -n "$pending" ]; then mode=out; : >"$folder/$n.out"; else mode=other; fi ;;
            '```'*) mode=other ;;
        esac
        [ -n "$line" ] && [ "$mode" != out ] && pending=
    done <"$document"
}

for document in "$@"; do
    blocks=$(mktemp -d) && home=$(mktemp -d) || exit 2
    extract "$document" "$blocks"
    n=1
    while [ -f "$blocks/$n.sh" ]; do
        (cd "$home" && env -u VORNDB_CONFIG -u XDG_CONFIG_HOME -u LC_ALL -u LC_NUMERIC \
            -u LC_TIME HOME="$home" LANG=C.UTF-8 PATH="$programs:$PATH" \
            bash -e "$blocks/$n.sh" >"$blocks/$n.actual" 2>"$blocks/$n.err")
        status=$?
        if [ $status -ne 0 ]; then
            echo "$document: example $n ended with status $status:" >&2
            sed 's/^/    /' "$blocks/$n.sh" "$blocks/$n.err" >&2
            failures=$((failures + 1))
        elif [ -f "$blocks/$n.out" ] && ! cmp -s "$blocks/$n.out" "$blocks/$n.actual"; then
            echo "$document: example $n printed other than the document shows:" >&2
            diff "$blocks/$n.out" "$blocks/$n.actual" | sed 's/^/    /' >&2
            failures=$((failures + 1))
        fi
        n=$((n + 1))
    done
    echo "$document: $((n - 1)) examples run"
    rm -rf "$blocks" "$home"
done
[ $failures -eq 0 ]
