# Sourced by ./run and scripts/try-package-in-chroot.
#
#   start_demo_backend BINARY DATA_DIR PORT [OPTION...]
#
# Starts the stand-in backend on loopback (another free port if PORT is taken)
# and waits until it listens (up to two minutes). Sets backend_pid and
# base_url; the caller stops it (kill "$backend_pid").
start_demo_backend() {
  local binary=$1 data_dir=$2 port=$3 ready_log
  ready_log=$(mktemp)
  "$binary" --data-dir "$data_dir" --free-port-if-busy "${@:4}" "$port" >"$ready_log" &
  backend_pid=$!
  base_url=""
  for _ in $(seq 1 1200); do # seeding a fresh data folder takes a while
    base_url=$(sed -n 's|^QORVAN demo backend listening on \(http://127\.0\.0\.1:[0-9]*/api/\)$|\1|p' "$ready_log")
    [ -n "$base_url" ] && break
    if ! kill -0 "$backend_pid" 2>/dev/null; then
      rm -f "$ready_log"
      echo "the stand-in backend did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  rm -f "$ready_log"
  [ -n "$base_url" ] || { echo "the stand-in backend did not become ready" >&2; return 1; }
}
