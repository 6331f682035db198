#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the tree is not laid out as the
# tree's .clang-format says. `make format` lays them out.
set -euo pipefail
root=${1:?the source tree}
format=${2:?the clang-format program}
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  "$format" --dry-run -Werror --style=file "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not laid out as .clang-format says (make format fixes it):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files laid out as .clang-format says"
