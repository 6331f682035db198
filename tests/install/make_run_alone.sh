#!/usr/bin/env bash
# `make run`'s configure and build on a machine that has GoogleTest but
# neither libvterm, pkg-config nor Google Benchmark: those are hidden from
# CMake, and the program and tvn.dat must still be built, without the tests.
#
#   make_run_alone.sh SOURCE WORK
set -euo pipefail
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
# Run from ctest inside make: this make is one of its own.
unset MAKEFLAGS MFLAGS MAKELEVEL
# A pkg-config that is there but knows nothing, ahead of the real one.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/pkg-config"
chmod +x "$work/bin/pkg-config"
export PATH="$work/bin:$PATH"
# CMake's own modules (X11's, for one) load pkg-config's module where it is
# there; without the tool its lookups find nothing, and a required one fails.
hide="-DPKG_CONFIG_EXECUTABLE=$work/bin/pkg-config -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
make -C "$source" --no-print-directory build BUILD="$work/build" JOBS="${JOBS:-2}" \
  CMAKE_FLAGS="$hide -DTV_WERROR=ON" >"$work/log" 2>&1 || {
  tail -n 40 "$work/log"
  echo "make run's build failed with the test packages hidden"
  exit 1
}
grep -q '^TV_TESTS:BOOL=OFF' "$work/build/CMakeCache.txt" || {
  echo "the tests were switched on without being asked for"
  exit 1
}
"$work/build/tessavine" --version
[ -s "$source/issue/tvn.dat" ]
rm -rf "$work"
echo "make run built the program and tvn.dat with libvterm, pkg-config and Google Benchmark hidden"
