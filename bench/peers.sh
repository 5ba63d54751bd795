#!/usr/bin/env bash
# Velloq against the tools a person would use instead, in one run on
# loopback: the same sets of files carried by tar piped through a plain
# socket, rsync to an rsync daemon, scp and rsync over ssh to an sshd of its
# own, and two node runners, plain and enciphered, each with compression off
# and on (the default settings). After a warm-up it runs rounds of every
# carry and prints, for each set, the median time of each tool as a multiple
# of the rsync daemon's time, its slowest round as a multiple of its median,
# the processor time each end used per GiB carried (the median of the
# rounds: tar's two ends are one process, and count as its sender; an rsync
# daemon's or sshd's by the children it reaped during the carry), and each
# node's peak memory. The nodes are running and know each other
# before the clock starts, as a person's programs do; rsync, scp and ssh
# make their connection inside the time.
# Not run by CI.
#
#   bench/peers.sh [--rounds N] [--scale full|small] [--sets LIST] [--tools LIST] [--link-mbit N]
#                  [--shaped RATES] [--waits] [--busy LIST] [--before RUNNER] [--closing]
#                  [--congestion NAME]
#
#   --rounds N   rounds after the warm-up (default 3)
#   --scale      full (default): 1 GiB, 8 000 x 4 KiB, 100 000 x 1 KiB,
#                200 MiB of text; small: a quick check of the script itself
#   --sets LIST  comma-separated set names (default all: big,small,many,text);
#                one more, film, is the large file carried right after the
#                100 000 files, by the same tool in the same round, with
#                nothing synced between (a folder, then a film): only the
#                film's time counts, and it meets the folder's dirty pages
#                still being written
#   --tools LIST comma-separated carries (default all, as the table names
#                them); the rsync daemon, the measure of the others, always runs
#   --link-mbit N  every carry crosses a link of N Mbit/s, as on a LAN: a
#                token bucket (tc tbf) on the namespace's loopback, and the
#                nodes are told the link's speed, from which they judge
#                whether compressing pays; one more carry,
#                velloq-plain-compressed, has them compress whatever shrinks
#   --shaped RATES instead of the sets on loopback: a veth pair between two
#                namespaces, limited with tc to each rate in Mbit/s of the
#                comma-separated list (e.g. 100,1000); 200 MiB of log text
#                and of random bytes by a plain socket copy, rsync -z (zstd,
#                and deflate) and Velloq with compression on, its nodes told
#                nothing of the link and, in one more row, told its rate
#                (bench/shapedlink.sh)
#   --busy LIST  N cores are kept busy meanwhile by spinning loops of the
#                script's own, started before the warm-up of each set and
#                stopped after its rounds, as other work on the machine
#                would; with a comma-separated list (e.g. 0,4) every set is
#                carried once for each number, each with its own table
#   --before RUNNER  the carries by the nodes run a second time in each
#                round with this node runner (an earlier build's), in rows
#                of their own named with "@before": before and after in one
#                run, on the same machine at the same load
#   --closing    what the closing note of a change to the cost of a carry
#                gives, in one run: 5 rounds of the sets big and film, the
#                rsync daemon and the four carries by the nodes, with
#                nothing else running and with half the cores busy (the
#                other options still apply after it)
#   --congestion NAME  the TCP congestion control of the carries on loopback
#                (for instance cubic, Debian's own, on a machine that paces
#                with bbr); it must be one the system lets a namespace
#                choose (net.ipv4.tcp_allowed_congestion_control)
#   --waits      every carry by the nodes runs under bench/threadwaits.py,
#                which prints, for each node, where each of its threads
#                spent the carry (running, waiting for the disk or the page
#                cache's writeback throttle, for the socket, for another
#                thread) and the page cache's dirty bytes
#
# Run as root: it installs rsync and openssh-server when missing (for the
# benchmark only), and runs everything in a network namespace of its own with
# only loopback up; the sender side uses 127.0.0.2, the receiver 127.0.0.3.
# The sets are made in a folder on the disk under build/peers-bench (random
# data stands for photos and videos; the text set for logs and documents).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

rounds=3
scale=full
sets=big,small,many,text
only=
link_mbit=0
shaped=
waits=0
busy=0
before=
congestion=
while (($#)); do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --sets) sets="$2"; shift 2 ;;
    --tools) only="$2"; shift 2 ;;
    --link-mbit) link_mbit="$2"; shift 2 ;;
    --shaped) shaped="$2"; shift 2 ;;
    --waits) waits=1; shift ;;
    --busy) busy="$2"; shift 2 ;;
    --before) before="$2"; shift 2 ;;
    --congestion) congestion="$2"; shift 2 ;;
    --closing)
      rounds=5 sets=big,film busy="0,$(($(nproc) / 2))"
      only=velloq-plain-raw,velloq-plain-default,velloq-cipher-raw,velloq-cipher-default
      shift ;;
    *) echo "usage: $0 [--rounds N] [--scale full|small] [--sets LIST] [--tools LIST] [--link-mbit N] [--shaped RATES] [--waits] [--busy LIST] [--before RUNNER] [--closing] [--congestion NAME]" >&2; exit 2 ;;
  esac
done
if [[ -n $shaped && ! $shaped =~ ^[0-9]+(,[0-9]+)*$ ]]; then
  echo "peers.sh: --shaped takes rates in whole Mbit/s separated by commas, not $shaped" >&2
  exit 2
fi
if ! [[ $busy =~ ^[0-9]+(,[0-9]+)*$ ]]; then
  echo "peers.sh: --busy takes whole numbers of cores separated by commas, not $busy" >&2
  exit 2
fi
if [[ -n $before ]]; then
  before="$(realpath "$before")"
  if [[ ! -x $before ]]; then
    echo "peers.sh: --before takes a node runner, and $before is none" >&2
    exit 2
  fi
fi
if [[ -n $congestion ]] && ! tr ' ' '\n' </proc/sys/net/ipv4/tcp_allowed_congestion_control | grep -qx -- "$congestion"; then
  echo "peers.sh: --congestion takes one of the congestion controls a namespace may choose" \
    "($(cat /proc/sys/net/ipv4/tcp_allowed_congestion_control)), not $congestion" >&2
  exit 2
fi
if ! [[ $link_mbit =~ ^[0-9]+$ ]]; then
  echo "peers.sh: --link-mbit takes a whole number of Mbit/s, not $link_mbit" >&2
  exit 2
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "peers.sh: run it as root (it starts an sshd and an rsync daemon in a network namespace)" >&2
  exit 2
fi

if [[ -z ${PEERS_BENCH_INSIDE:-} ]]; then
  missing=()
  for package in rsync openssh-server openssh-client; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing for the benchmark: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOQ_BUILD_TESTS=ON >/dev/null
  cmake --build "$top/build/release" --target peers_bench noderunner >/dev/null
  export PEERS_BENCH_INSIDE=1
  inside=(--rounds "$rounds" --scale "$scale" --sets "$sets" --tools "$only" --link-mbit "$link_mbit" --busy "$busy")
  [[ -n $before ]] && inside+=(--before "$before")
  [[ -n $shaped ]] && inside+=(--shaped "$shaped")
  [[ -n $congestion ]] && inside+=(--congestion "$congestion")
  ((waits)) && inside+=(--waits)
  # The shaped link mounts the interfaces' folder of its namespace.
  exec unshare -n ${shaped:+-m} sh -c 'ip link set lo up && exec "$@"' sh "$0" "${inside[@]}"
fi
[[ -n $congestion ]] && sysctl -q -w net.ipv4.tcp_congestion_control="$congestion"

# Every byte between the two sides crosses the namespace's loopback: its
# token bucket stands for the link.
link=()
if ((link_mbit > 0)); then
  tc qdisc add dev lo root tbf rate "${link_mbit}mbit" burst 1mb latency 200ms
  link=(--link-mbps "$link_mbit")
fi

tool="$top/build/release/bench/peers_bench"
work="$top/build/peers-bench"
rm -rf "$work"
mkdir -p "$work/sets" "$work/to" "$work/ssh"
busy_pids=()
cleanup() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n ${sshd_pid:-} ]] && kill "$sshd_pid" 2>/dev/null || true
  [[ -n ${rsyncd_pid:-} ]] && kill "$rsyncd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sets: name, files, bytes a file, kind.
if [[ $scale == small ]]; then
  declare -A shape=([big]="1 33554432 random" [small]="200 4096 random" [many]="2000 1024 random"
                   [text]="1 8388608 text")
else
  declare -A shape=([big]="1 1073741824 random" [small]="8000 4096 random" [many]="100000 1024 random"
                   [text]="1 209715200 text")
fi
declare -A label=([big]="one file of random bytes" [small]="files of 4 KiB of random bytes"
                  [many]="files of 1 KiB of random bytes" [text]="one file of log text"
                  [film]="one file of random bytes right after the folder of the set many")

# An rsync daemon and an sshd of our own on the receiver's address.
cat >"$work/rsyncd.conf" <<EOF
use chroot = no
[to]
  path = $work/to
  read only = no
  uid = root
  gid = root
EOF
rsync --daemon --no-detach --config="$work/rsyncd.conf" --address=127.0.0.3 --port=8730 &
rsyncd_pid=$!
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client_key"
cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
mkdir -p /run/sshd
cat >"$work/ssh/sshd_config" <<EOF
ListenAddress 127.0.0.3:2222
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
UsePAM no
StrictModes no
PidFile none
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
sshd_pid=$!
ssh_options=(-i "$work/ssh/client_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
             -o LogLevel=ERROR -o BindAddress=127.0.0.2)
for _ in $(seq 100); do
  ssh "${ssh_options[@]}" -p 2222 root@127.0.0.3 true 2>/dev/null && rsync "rsync://127.0.0.3:8730/" >/dev/null 2>&1 && break
  sleep 0.1
done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# The processor seconds of the shell's finished children so far, and those
# of a process with the children it reaped.
ticks=$(getconf CLK_TCK)
# (times is asked in the shell itself: a subshell would count only its own.)
children_cpu() {
  times >"$work/times"
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/times"
}
process_cpu() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13 + $14 + $15) / t }' "/proc/$1/stat"; }
# Runs a carry's command with the daemon at pid answering it, and prints
# "seconds S sender-cpu S receiver-cpu S".
timed() {
  local pid=$1 start own daemon took
  shift
  children_cpu >"$work/own"
  daemon=$(process_cpu "$pid")
  start=$(now)
  "$@"
  took=$(elapsed "$start" "$(now)")
  # The daemon reaps the child that served the carry just after it ends.
  sleep 0.2
  children_cpu >"$work/own-after"
  echo "seconds $took sender-cpu $(elapsed "$(cat "$work/own")" "$(cat "$work/own-after")")" \
    "receiver-cpu $(elapsed "$daemon" "$(process_cpu "$pid")")"
}

# The nodes' carries, under bench/threadwaits.py with --waits.
velloq=("$tool" velloq)
((waits)) && velloq=(python3 "$top/bench/threadwaits.py" "${velloq[@]}")

# One carry of a set by one tool; prints "seconds S [peaks]" or "refused …".
# A tool that fails ends the benchmark: its time would mean nothing. With
# after, the carry follows the one before at once: what that one received
# stays, and its dirty pages are still being written.
carry() {
  local how=$1 source=$2 after=${3:-} start runner=()
  # The same carry by the earlier build's runner.
  if [[ $how == *@before ]]; then
    how=${how%@before}
    runner=(--runner "$before")
  fi
  if [[ -z $after ]]; then
    rm -rf "${work:?}/to"/*
    sync
  fi
  set -e
  case "$how" in
    tar)
      local line
      children_cpu >"$work/own"
      line=$("$tool" tar "$source")
      children_cpu >"$work/own-after"
      echo "$line sender-cpu $(elapsed "$(cat "$work/own")" "$(cat "$work/own-after")") receiver-cpu 0" ;;
    rsyncd) timed "$rsyncd_pid" rsync -a "$source" rsync://127.0.0.3:8730/to/ ;;
    scp) timed "$sshd_pid" scp -q -r -P 2222 "${ssh_options[@]}" "$source" "root@127.0.0.3:$work/to/" ;;
    rsync-ssh) timed "$sshd_pid" rsync -a -e "ssh -p 2222 ${ssh_options[*]}" "$source" "root@127.0.0.3:$work/to/" ;;
    velloq-plain-raw) "${velloq[@]}" "$source" --compress 0 "${link[@]}" "${runner[@]}" ;;
    velloq-plain-default) "${velloq[@]}" "$source" --compress 1 "${link[@]}" "${runner[@]}" ;;
    # Told of a link of 1 Mbit/s, the nodes compress whatever shrinks.
    velloq-plain-compressed) "${velloq[@]}" "$source" --compress 1 --link-mbps 1 "${runner[@]}" ;;
    velloq-cipher-raw) "${velloq[@]}" "$source" --compress 0 --password "bench network" "${link[@]}" "${runner[@]}" ;;
    velloq-cipher-default) "${velloq[@]}" "$source" --compress 1 --password "bench network" "${link[@]}" "${runner[@]}" ;;
  esac
}

tools=(tar rsyncd scp rsync-ssh velloq-plain-raw velloq-plain-default velloq-cipher-raw velloq-cipher-default)
((link_mbit > 0)) && tools+=(velloq-plain-compressed)
if [[ -n $only ]]; then
  IFS=, read -r -a wanted <<<"$only"
  for how in "${wanted[@]}"; do
    [[ " ${tools[*]} " == *" $how "* ]] || { echo "peers.sh: no carry named $how (${tools[*]})" >&2; exit 2; }
  done
  kept=(rsyncd)
  for how in "${tools[@]}"; do
    [[ $how != rsyncd && " ${wanted[*]} " == *" $how "* ]] && kept+=("$how")
  done
  tools=("${kept[@]}")
fi
# Each carry by the nodes, then the same by the earlier build, in each round.
if [[ -n $before ]]; then
  paired=()
  for how in "${tools[@]}"; do
    paired+=("$how")
    [[ $how == velloq-* ]] && paired+=("$how@before")
  done
  tools=("${paired[@]}")
fi
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The value after the key in a carry's line, "seconds S [key value]...";
# empty when it has none.
field() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) { print $(i + 1); exit } }' <<<"$2"; }
# Keeps a carry's round in the caller's tables times, peaks and the
# processor times sent and received under the carry's name.
keep_round() {
  local how=$1 seconds
  read -r _ seconds _ <<<"$2"
  times[$how]+="$seconds "
  if [[ -n $(field sender-peak-mib "$2") ]]; then
    peaks[$how]+="$(field sender-peak-mib "$2") / $(field receiver-peak-mib "$2") MiB; "
  fi
  if [[ -n $(field sender-cpu "$2") ]]; then
    sent_cpu[$how]+="$(field sender-cpu "$2") "
    received_cpu[$how]+="$(field receiver-cpu "$2") "
  fi
}
# The median of a carry's processor times in a table, per GiB of total bytes.
cpu_per_gib() {
  local values=$1 m
  m=$(tr ' ' '\n' <<<"$values" | grep . | median)
  [[ $m == - ]] && { echo -; return; }
  awk -v m="$m" -v b="$2" 'BEGIN { printf "%.2f", m * 1073741824 / b }'
}
# The median of the times kept for a carry.
median_time() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }

if [[ -n $shaped ]]; then
  source "$top/bench/shapedlink.sh"
  shaped_link "$shaped"
  exit 0
fi

# Keeps n cores busy with loops of the script's own until stop_busy.
start_busy() {
  local n=$1
  for _ in $(seq "$n"); do
    sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy_pids=()
}
IFS=, read -r -a loads <<<"$busy"
echo "peers.sh: $rounds rounds after a warm-up, scale $scale, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# A sender's cost hangs on whether its system paces the sending, and a
# receiver that leaves its socket unread while it writes on the room the
# system gives received bytes; both differ between machines.
echo "peers.sh: TCP: congestion control $(cat /proc/sys/net/ipv4/tcp_congestion_control)," \
  "net.core.rmem_max $(cat /proc/sys/net/core/rmem_max), net.ipv4.tcp_rmem $(tr '\t' ' ' </proc/sys/net/ipv4/tcp_rmem)"
((link_mbit > 0)) && echo "peers.sh: every carry crosses a link of $link_mbit Mbit/s"
[[ -n $before ]] && echo "peers.sh: the rows @before are carried by $before"
IFS=, read -r -a chosen <<<"$sets"
for set in "${chosen[@]}"; do
  # The film is the large file, carried right after the folder of many.
  first=
  [[ $set == film ]] && first=many
  for made in $first "${set/film/big}"; do
    read -r files bytes kind <<<"${shape[$made]}"
    "$tool" make "$work/sets/$made" --files "$files" --size "$bytes" --kind "$kind"
  done
  source="$work/sets/${set/film/big}"
  total=$((files * bytes))
  for load in "${loads[@]}"; do
    start_busy "$load"
    echo
    if ((files == 1)); then
      echo "== $set: ${label[$set]}, $total bytes"
    else
      echo "== $set: $files ${label[$set]}, $total bytes"
    fi
    # The load average of the whole table: the machine's other work, this
    # script's loops and its own carries.
    echo "   $load cores kept busy by loops of the script's own; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
    declare -A times=() peaks=() refused=() sent_cpu=() received_cpu=()
    for round in $(seq 0 "$rounds"); do
      # Each round starts one carry further along the list, so that no carry
      # always follows the same one: what a carry leaves the machine doing
      # (its files' writeback, the caches it filled) falls on a different
      # carry in each round.
      for ((i = 0; i < ${#tools[@]}; i++)); do
        how=${tools[(i + round) % ${#tools[@]}]}
        [[ -n ${refused[$how]:-} ]] && continue
        after=
        if [[ -n $first ]]; then
          # A tool that refuses the folder carries the film alone.
          carry "$how" "$work/sets/$first" >/dev/null || { echo "peers.sh: $how failed on the set $first" >&2; exit 1; }
          after=1
        fi
        result=$(carry "$how" "$source" $after) || { echo "peers.sh: $how failed on the set $set" >&2; exit 1; }
        if [[ $result == refused* ]]; then
          refused[$how]=${result#refused }
          continue
        fi
        # Round 0 is the warm-up.
        ((round == 0)) && continue
        keep_round "$how" "$result"
      done
    done
    echo "   load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
    stop_busy
    base=$(median_time rsyncd)
    printf '%-30s %10s %9s %8s %15s   %-24s %s\n' tool "median s" "x rsyncd" "worst/m" "cpu s/GiB s / r" \
      "s, each round" "peak memory (sender / receiver), each round"
    for how in "${tools[@]}"; do
      if [[ -n ${refused[$how]:-} ]]; then
        printf '%-30s %10s %9s %8s %15s   %s\n' "$how" refused - - - "${refused[$how]:0:100}"
        continue
      fi
      m=$(median_time "$how")
      # The slowest round, as a multiple of the median, tells how steady the
      # tool is; each round's time shows a round that a disturbance of the
      # machine made slow.
      worst=$(tr ' ' '\n' <<<"${times[$how]}" | grep . | sort -g | tail -n 1)
      printf '%-30s %10s %9s %8s %15s   %-24s %s\n' "$how" "$m" "$(awk -v m="$m" -v b="$base" 'BEGIN { printf "%.2f", m / b }')" \
        "$(awk -v w="$worst" -v m="$m" 'BEGIN { printf "%.2f", w / m }')" \
        "$(cpu_per_gib "${sent_cpu[$how]:-}" "$total") / $(cpu_per_gib "${received_cpu[$how]:-}" "$total")" \
        "${times[$how]% }" "${peaks[$how]:-}"
    done
    unset times peaks refused sent_cpu received_cpu
  done
  rm -rf "$source" ${first:+"$work/sets/$first"}
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
