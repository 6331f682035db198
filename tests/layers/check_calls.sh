#!/bin/sh
# check_calls.sh NM LOWER HIGHER...: fails, naming them, when the library
# LOWER needs a symbol that one of the libraries HIGHER defines, that is when
# a layer calls one above it. Weak definitions (inline functions, templates)
# are everyone's and are left out.
set -eu
nm=$1
lower=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nm" -u -C "$lower" | sed -n 's/^ *U //p' | sort -u > "$work/needed"
: > "$work/defined"
for higher in "$@"; do
  "$nm" -C --defined-only -g "$higher" | awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' >> "$work/defined"
done
sort -u "$work/defined" -o "$work/defined"
comm -12 "$work/needed" "$work/defined" > "$work/upward"
if [ -s "$work/upward" ]; then
  echo "$(basename "$lower") calls up into a layer above it:"
  cat "$work/upward"
  exit 1
fi
echo "$(basename "$lower"): $(wc -l < "$work/needed") symbols needed, none from above"
