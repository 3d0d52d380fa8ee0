#!/usr/bin/env bash
# Starts or stops the tests' release server on 127.0.0.1:PORT.
#   http_server.sh start PORT STATE_DIR   (returns once the port answers)
#   http_server.sh stop PORT STATE_DIR
set -euo pipefail
action=$1 port=$2 state=$3
pid_file="$state/http-server-$port.pid"
mkdir -p "$state/served"

stop() {
  if [[ -f "$pid_file" ]]; then
    kill "$(cat "$pid_file")" 2>/dev/null || true
    rm -f "$pid_file"
  fi
}

case "$action" in
  start)
    stop
    # A self-signed certificate for the TLS port (the next port up): the client must refuse it.
    if [[ ! -f "$state/untrusted.key" ]]; then
      openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1" \
        -addext "subjectAltName=IP:127.0.0.1" \
        -keyout "$state/untrusted.key" -out "$state/untrusted.crt" >/dev/null 2>&1
    fi
    python3 "$(dirname "$0")/http_test_server.py" --port "$port" --tls-port $((port + 10)) \
      --tls-cert "$state/untrusted.crt" --tls-key "$state/untrusted.key" --files "$state/served" \
      >"$state/http-server-$port.log" 2>&1 &
    echo $! >"$pid_file"
    for _ in $(seq 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then exit 0; fi
      if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then break; fi
      sleep 0.1
    done
    echo "the test HTTP server did not start on port $port:" >&2
    cat "$state/http-server-$port.log" >&2
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop PORT STATE_DIR" >&2; exit 2 ;;
esac
