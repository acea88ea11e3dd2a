#!/usr/bin/env bash
# scripts/pg-test-server takes its port from TESTING_PG_PORT: conninfo names it and the server
# listens there. A value that is no port, or a port in use, is refused before anything is
# made. Without the variable the port is a random free one, as before.
#   PgTestServerPort.sh PG_TEST_SERVER
set -euo pipefail
script=$1
if ! ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  echo "PostgreSQL is not installed here (scripts/setup installs it)"
  exit 77
fi
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

given=$(mktemp -d /tmp/testing-pg-port.XXXXXX)
second=$(mktemp -d /tmp/testing-pg-port.XXXXXX)
random=$(mktemp -d /tmp/testing-pg-port.XXXXXX)
trap '"$script" remove "$given"; "$script" remove "$second"; "$script" remove "$random"' EXIT

port=""
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 12000))
  if ! in_use "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port to try"; exit 77; }

TESTING_PG_PORT=$port "$script" init "$given"
[ "$("$script" conninfo "$given")" = "host=127.0.0.1 port=$port user=postgres" ] ||
  fail "conninfo does not name port $port: $("$script" conninfo "$given")"
"$script" start "$given"
in_use "$port" || fail "the server does not listen on port $port"

rmdir "$second"
if out=$(TESTING_PG_PORT=$port "$script" init "$second" 2>&1); then
  fail "a port in use was taken"
fi
[[ "$out" == *"port $port (TESTING_PG_PORT) is already in use"* ]] || fail "in use: $out"
[ ! -e "$second" ] || fail "a refused port left $second behind"

for bad in abc 80 70000 " 5432"; do
  if out=$(TESTING_PG_PORT=$bad "$script" init "$second" 2>&1); then
    fail "TESTING_PG_PORT=$bad was taken"
  fi
  [[ "$out" == *"is not a port from 1024 to 65535"* ]] || fail "TESTING_PG_PORT=$bad: $out"
done

env -u TESTING_PG_PORT "$script" init "$random"
chosen=$("$script" conninfo "$random" | sed -n 's/.* port=\([0-9]*\) .*/\1/p')
[ -n "$chosen" ] && [ "$chosen" -ge 20000 ] && [ "$chosen" -lt 32000 ] ||
  fail "without TESTING_PG_PORT the port is not a random one: $("$script" conninfo "$random")"
exit $status
