#!/bin/sh
# check_headers.sh FOLDER...: fails, naming the file and the line, when a
# source under one of the folders includes a header of the platform (POSIX
# I/O, termios, signals, SDL, emscripten: anything in angle brackets that is
# not a C++ standard header). Those are platform/'s alone; the layers above
# it reach the machine through platform/host.h and platform/system.h. The C++
# standard headers have no ".h" and no folder in their names; the others
# allowed are the compiler's own vector intrinsics (SSE2, and AVX2).
set -eu
allowed='emmintrin\.h|immintrin\.h'
found=$(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort |
  xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*(\.h|/)[^>]*>' |
  grep -vE "<($allowed)>" || true)
if [ -n "$found" ]; then
  echo "a platform header outside platform/:"
  echo "$found"
  exit 1
fi
echo "no platform header in $*"
