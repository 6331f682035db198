#!/usr/bin/env bash
# make install into a DESTDIR, the installed program run on a pty from
# another folder (the InstalledTest cases of tv_e2e), make uninstall, and
# make deb with its contents and, where lintian is installed, its verdict.
#
#   install_test.sh SOURCE WORK TV_E2E
set -euo pipefail
source=$1
work=$2
e2e=$3
rm -rf "$work"
mkdir -p "$work"
unset MAKEFLAGS MFLAGS MAKELEVEL
jobs=${JOBS:-2}
fail() {
  echo "FAILED: $*"
  exit 1
}
quiet() {
  "$@" >"$work/log" 2>&1 || {
    tail -n 40 "$work/log"
    fail "$*"
  }
}

root="$work/root"
quiet make -C "$source" --no-print-directory install INSTALL_BUILD="$work/install-build" \
  PREFIX=/usr DESTDIR="$root" JOBS="$jobs"
for f in bin/tessavine share/tessavine/tvn.dat share/man/man1/tessavine.1.gz; do
  [ -e "$root/usr/$f" ] || fail "make install left out /usr/$f"
done
# Everything under the prefix, nothing elsewhere in the DESTDIR.
[ "$(ls "$root")" = usr ] || fail "make install wrote outside the prefix: $(ls "$root")"
if command -v man >/dev/null 2>&1; then
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/tessavine.1.gz" 2>&1)
  for part in KEYS EDITIONS FILES "EXIT STATUS"; do
    grep -q "^$part" <<<"$page" || fail "the manual page has no $part"
  done
fi

TV_INSTALLED_ROOT="$root/usr" "$e2e" --gtest_filter='InstalledTest.*' >"$work/e2e.log" 2>&1 || {
  cat "$work/e2e.log"
  fail "the installed program"
}
grep -q 'PASSED  \] 3 tests' "$work/e2e.log" || {
  cat "$work/e2e.log"
  fail "the installed program's tests did not run"
}

quiet make -C "$source" --no-print-directory uninstall PREFIX=/usr DESTDIR="$root"
left=$(find "$root" ! -type d)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$root/usr/share/tessavine" ] || fail "make uninstall left /usr/share/tessavine"

quiet make -C "$source" --no-print-directory deb DEB_BUILD="$work/deb-build" DEB_OUT="$work" \
  JOBS="$jobs"
deb=$(echo "$work"/tessavine_*.deb)
[ -f "$deb" ] || fail "make deb made no package"
contents=$(dpkg-deb --contents "$deb")
for f in usr/bin/tessavine usr/share/tessavine/tvn.dat usr/share/man/man1/tessavine.1.gz \
  usr/share/doc/tessavine/copyright usr/share/doc/tessavine/changelog.gz; do
  grep -q " \./$f\( \|$\)" <<<"$contents" || fail "the package has no /$f"
done
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libc6' <<<"$depends" || fail "the package depends on no C library: '$depends'"
if command -v lintian >/dev/null 2>&1; then
  verdict=$(lintian "$deb" 2>&1 | grep -v 'root privileges' || true)
  [ -z "$verdict" ] || echo "lintian: $verdict"
  ! grep -q '^E:' <<<"$verdict" || fail "lintian found errors"
else
  echo "lintian is not installed; the package was not checked by it"
fi
rm -rf "$work"
echo "installed, run from another folder, uninstalled and packaged ($(basename "$deb"): $depends)"
