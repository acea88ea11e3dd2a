#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, its files and fields
# inspected, checked by lintian, unpacked into a scratch root and its programs run from there.
#   deb.sh BUILD_DIR EXPECTED_DIR
# EXPECTED_DIR holds files.txt (every file the package installs) and depends.txt (the
# packages it depends on).
set -euo pipefail
build=$1
expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$work"/out/testing_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package made" >&2; exit 1; }
deb=${debs[0]}
echo "Made $(basename "$deb")"

# Every file, owned by root, programs executable and everything else plain readable.
dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' "$work/contents" | sort >"$work/files"
diff -u "$expected/files.txt" "$work/files" || fail "the installed files differ from files.txt"
awk '$2 != "root/root" {print "not owned by root: " $6}
     $1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print "not a program: " $1 " " $6}
     $6 !~ /^\.\/usr\/bin\// && $1 !~ /^(d|-rw-r--r--)/ {print "odd mode: " $1 " " $6}
     $1 ~ /^d/ && $1 != "drwxr-xr-x" {print "odd folder mode: " $1 " " $6}' \
  "$work/contents" >"$work/modes"
[ ! -s "$work/modes" ] || fail "$(cat "$work/modes")"

# The fields; the library dependencies found from the programs carry their versions.
dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = testing ] || fail "Package is not testing"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
depends=$(dpkg-deb -f "$deb" Depends)
printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort >"$work/depends"
diff -u "$expected/depends.txt" "$work/depends" || fail "Depends differs from depends.txt"
for library in libc6 libqt6widgets6 libqt6printsupport6 libsqlite3-0 libpq5; do
  [[ $depends =~ (^|, )$library\ \(\>=\ [^\)]+\) ]] || fail "Depends has no version of $library"
done
[[ $(dpkg-deb -f "$deb" Recommends) =~ qt6-translations-l10n ]] ||
  fail "qt6-translations-l10n is not recommended"

lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || lintian_failed=1
grep -v 'running with root privileges' "$work/lintian" || true
[ -z "${lintian_failed:-}" ] || fail "lintian found errors or warnings (above)"

# Unpacked, the programs run from the scratch root on a scratch home.
root="$work/root"
dpkg -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
# The changelog and the software-centre description name the package's version.
logged=$(zcat "$root/usr/share/doc/testing/changelog.Debian.gz" | sed -n '1s/^testing (\([^)]*\)).*/\1/p')
[ "$logged" = "$version" ] || fail "changelog.Debian names version $logged, the package $version"
grep -q "<release version=\"${version%-*}\"" "$root/usr/share/metainfo/"*.metainfo.xml ||
  fail "the metainfo has no release ${version%-*}"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
[ "$("$root/usr/bin/testing-db" --version)" = "testing-db (testing) ${version%-*}" ] ||
  fail "testing-db --version does not name version ${version%-*}"
"$root/usr/bin/testing-db" init || fail "testing-db init"
database="$XDG_DATA_HOME/testing/test.db"
[ "$(stat -c %a "$database" 2>/dev/null)" = 600 ] || fail "no database readable by its owner only"
"$root/usr/bin/testing-db" check || fail "testing-db check on the new database"
# The program comes up and keeps running on that database until it is stopped.
set +e
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/testing" 2>"$work/program.log"
ran=$?
set -e
[ $ran -eq 124 ] || fail "the program ended by itself with $ran: $(cat "$work/program.log")"

# The desktop sees the entry, the description and the icons where they were installed.
desktop-file-validate "$root/usr/share/applications/"*.desktop || fail "desktop-file-validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
for page in man1/testing.1.gz man1/testing-db.1.gz ru/man1/testing.1.gz ru/man1/testing-db.1.gz; do
  LC_ALL=C.UTF-8 man -l "$root/usr/share/man/$page" >/dev/null || fail "man $page"
done
exit $status
