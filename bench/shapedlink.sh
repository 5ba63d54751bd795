# The shaped-link part of bench/peers.sh (--shaped RATES), sourced by it in
# its network namespace of its own, as root: a veth pair joins that
# namespace (the sender's side, 198.18.77.2) to a second one that it makes
# (the receiver's, 198.18.77.3: addresses the node runner takes), each end
# limited with a token bucket (tc tbf) to each rate in turn, while both
# interfaces still say 10 000 Mbit/s. The nodes are told nothing about the
# link. Over it go 200 MiB of log text and 200 MiB of random bytes, carried
# by a plain socket copy (the raw wire time), rsync -z to an rsync daemon of
# its own there, and two node runners with compression on; medians as
# multiples of rsync -z and of the socket copy, and each node's peak memory.
# rsync 3.2 and later compress with zstd when both ends have it; the row
# rsyncd-zlib has rsync deflate (zlib's default level, one thread), the
# format a compressed bundle is written in, for comparison. The row
# velloq-told has the nodes told the link's rate, as a node knows it after
# its first send over that link (from how fast the socket drained).

shaped_link() {
  # peers.sh's own folder, with its rsync daemon's configuration, serves.
  local rates=$1 sets="$work/shaped-sets"
  local runner
  runner=$(find "$top/build/release/tests" -type f -name noderunner -perm -u+x | head -n 1)
  local sender=198.18.77.2 receiver=198.18.77.3
  mkdir -p "$sets"
  # The interfaces' folder of this namespace, where the node reads what the
  # veth says of its speed (peers.sh gave it a mount namespace of its own).
  mount -t sysfs sysfs /sys

  # The receiver's namespace, held by a process: never a named one.
  unshare -n sleep infinity &
  holder=$!
  for _ in $(seq 100); do
    [[ $(readlink "/proc/$holder/ns/net") != $(readlink /proc/self/ns/net) ]] && break
    sleep 0.05
  done
  local inside=(nsenter "--net=/proc/$holder/ns/net")
  # Globals: the cleanup runs when the script ends, after this function.
  sink_pid="" rsyncd_pid=""
  shaped_cleanup() {
    [[ -n $sink_pid ]] && kill "$sink_pid" 2>/dev/null || true
    [[ -n $rsyncd_pid ]] && kill "$rsyncd_pid" 2>/dev/null || true
    kill "$holder" 2>/dev/null || true
  }
  # peers.sh's own cleanup still runs: its daemons on loopback go too.
  trap 'shaped_cleanup; cleanup' EXIT

  ip link add vq-send type veth peer name vq-recv netns "$holder"
  ip addr add "$sender/24" dev vq-send
  ip link set vq-send up
  "${inside[@]}" ip link set lo up
  "${inside[@]}" ip addr add "$receiver/24" dev vq-recv
  "${inside[@]}" ip link set vq-recv up

  # The receiver's runner starts in its namespace.
  cat >"$work/receiver-runner" <<EOF
#!/bin/sh
exec nsenter --net=/proc/$holder/ns/net "$runner" "\$@"
EOF
  chmod +x "$work/receiver-runner"

  "${inside[@]}" rsync --daemon --no-detach --config="$work/rsyncd.conf" --address="$receiver" --port=8730 &
  rsyncd_pid=$!
  # The socket copy's far end takes every connection and reads it to its end.
  "${inside[@]}" python3 -c '
import socket, sys
server = socket.create_server((sys.argv[1], 9000))
while True:
    connection, _ = server.accept()
    while connection.recv(1 << 20):
        pass
    connection.close()
' "$receiver" &
  sink_pid=$!
  for _ in $(seq 100); do
    rsync "rsync://$receiver:8730/" >/dev/null 2>&1 && break
    sleep 0.1
  done

  local size=209715200
  [[ $scale == small ]] && size=16777216
  "$tool" make "$sets/text" --files 1 --size "$size" --kind text
  "$tool" make "$sets/random" --files 1 --size "$size" --kind random

  shaped_carry() {
    local how=$1 source=$2 start
    rm -rf "${work:?}/to"/*
    sync
    case "$how" in
      socket)
        # Timed inside: the interpreter's start is no part of the copy.
        python3 -c '
import socket, sys, time
start = time.monotonic()
connection = socket.create_connection((sys.argv[1], 9000))
with open(sys.argv[2], "rb") as file:
    connection.sendfile(file)
connection.shutdown(socket.SHUT_WR)
connection.recv(1)
print("seconds %.3f" % (time.monotonic() - start))
' "$receiver" "$source" ;;
      rsyncd-z)
        start=$(now)
        rsync -az "$source" "rsync://$receiver:8730/to/"
        echo "seconds $(elapsed "$start" "$(now)")" ;;
      rsyncd-zlib)
        start=$(now)
        rsync -az --compress-choice=zlib "$source" "rsync://$receiver:8730/to/"
        echo "seconds $(elapsed "$start" "$(now)")" ;;
      velloq-compress)
        "$tool" velloq "$source" --compress 1 --sender-address "$sender" --receiver-address "$receiver" \
          --port 3548 --receiver-runner "$work/receiver-runner" ;;
      velloq-told)
        "$tool" velloq "$source" --compress 1 --link-mbps "$rate" --sender-address "$sender" \
          --receiver-address "$receiver" --port 3548 --receiver-runner "$work/receiver-runner" ;;
    esac
  }

  echo "peers.sh: shaped link, $rounds rounds after a warm-up, scale $scale, $(nproc) cores," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "peers.sh: the interfaces say $(cat /sys/class/net/vq-send/speed) Mbit/s; the nodes are told nothing"
  local rate set how round
  IFS=, read -r -a shaped_rates <<<"$rates"
  for rate in "${shaped_rates[@]}"; do
    tc qdisc replace dev vq-send root tbf rate "${rate}mbit" burst 1mb latency 200ms
    "${inside[@]}" tc qdisc replace dev vq-recv root tbf rate "${rate}mbit" burst 1mb latency 200ms
    for set in text random; do
      echo
      echo "== ${rate} Mbit/s, $set: $size bytes; the raw bytes' wire time" \
        "$(awk -v b="$size" -v r="$rate" 'BEGIN { printf "%.2f", b * 8 / (r * 1e6) }') s"
      declare -A times=() peaks=() sent_cpu=() received_cpu=()
      for round in $(seq 0 "$rounds"); do
        for how in socket rsyncd-z rsyncd-zlib velloq-compress velloq-told; do
          result=$(shaped_carry "$how" "$sets/$set") || { echo "peers.sh: $how failed on $set" >&2; exit 1; }
          # Velloq's split of its time (bundled, sent, placed) goes to the error output.
          [[ $how == velloq-* ]] && echo "peers.sh: $rate Mbit/s, $set, round $round: $result" >&2
          ((round == 0)) && continue
          keep_round "$how" "$result"
        done
      done
      local wire base m
      wire=$(median_time socket)
      base=$(median_time rsyncd-z)
      printf '%-18s %10s %10s %10s   %-24s %s\n' tool "median s" "x rsync-z" "x socket" "s, each round" \
        "peak memory (sender / receiver), each round"
      for how in socket rsyncd-z rsyncd-zlib velloq-compress velloq-told; do
        m=$(median_time "$how")
        printf '%-18s %10s %10s %10s   %-24s %s\n' "$how" "$m" \
          "$(awk -v m="$m" -v b="$base" 'BEGIN { printf "%.2f", m / b }')" \
          "$(awk -v m="$m" -v b="$wire" 'BEGIN { printf "%.2f", m / b }')" "${times[$how]% }" "${peaks[$how]:-}"
      done
      unset times peaks
    done
  done
  echo
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}
