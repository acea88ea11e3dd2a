#!/usr/bin/env bash
# The manuals: each page formats without a warning, and the pages of testing-db, English and
# Russian, describe every command and option its --help names, for the version it reports.
#   manuals.sh TESTING_DB MAN_SOURCE_DIR
set -euo pipefail
tool=$1
pages=$2
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

for page in testing.1 testing-db.1 ru/testing.1 ru/testing-db.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$pages/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

help=$("$tool" --help)
version=$("$tool" --version | awk '{print $NF}')
[ -n "$version" ] || fail "testing-db --version printed no version"
commands=$(printf '%s\n' "$help" | sed -n '/^Команды:/,/^$/p' | awk 'NF && !/:$/ {print $1}')
options=$(printf '%s\n' "$help" | sed -n '/^Параметры:/,/^$/p' | grep -o -- '--[a-z-]*' | sort -u)
for command in $commands; do
  options+=$'\n'$("$tool" "$command" --help | grep -o -- '^  --[a-z-]*' | tr -d ' ' || true)
done
options=$(printf '%s\n' "$options" | sort -u | grep . || true)
[ -n "$commands" ] || fail "no commands found in testing-db --help"
[ -n "$options" ] || fail "no options found in testing-db --help"

for page in testing.1 testing-db.1 ru/testing.1 ru/testing-db.1; do
  grep -q "^\.TH .* \"testing $version\"" "$pages/$page" || fail "$page: not of version $version"
done
for page in testing-db.1 ru/testing-db.1; do
  for command in $commands; do
    grep -A1 '^\.TP' "$pages/$page" | grep -qE "^\.B[IR]? $command( |$)" ||
      fail "$page: no entry for the command $command"
  done
  for option in $options; do
    grep -qF -- "${option//-/\\-}" "$pages/$page" || fail "$page: the option $option is not described"
  done
done
exit $status
