#!/usr/bin/env python3
"""Where the time of a carry goes on each side: runs a command (peers_bench
velloq ...) and, every few milliseconds while it runs, looks at every thread
of the node runners it started and at the page cache's dirty data. Prints
the command's own output, then, for each node (by its --name), each thread
that ran or waited long enough to matter: its processor time and the share
of the samples in which it ran, waited for the disk (uninterruptible sleep,
and the writeback throttle of the page cache among those), waited for its
event loop's next event (poll/epoll: the socket, for a receiver's event
loop) or waited for another thread (futex); each node's page faults (a
fresh page of memory costs one, and in a virtual machine that gave its free
memory back to the host, a fault there as well) and the bytes it had the
disk write; and the page cache's dirty and writeback bytes, at the start,
their most and at the end.

    bench/threadwaits.py [--every MS] COMMAND ARGS...

The kernel names where a thread sleeps in /proc/PID/task/TID/wchan, which
needs root (peers.sh runs as root). Not run by CI.
"""
import os
import subprocess
import sys
import time

every = 0.005
args = sys.argv[1:]
if len(args) >= 2 and args[0] == "--every":
    every = float(args[1]) / 1000
    args = args[2:]
if not args:
    sys.exit("usage: threadwaits.py [--every MS] COMMAND ARGS...")

ticks = os.sysconf("SC_CLK_TCK")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return None


def children(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
        text = read(f"/proc/{pid}/task/{task}/children")
        if text:
            found += [int(c) for c in text.split()]
    return found


def node_name(pid):
    words = (read(f"/proc/{pid}/cmdline") or "").split("\0")
    return words[words.index("--name") + 1] if "--name" in words[:-1] else None


def meminfo():
    values = {}
    for line in (read("/proc/meminfo") or "").splitlines():
        key, _, rest = line.partition(":")
        if key in ("Dirty", "Writeback"):
            values[key] = int(rest.split()[0]) // 1024
    return values


def kind(state, wchan):
    # What a thread's sample says it was doing.
    if state == "R":
        return "run"
    if "balance_dirty" in wchan:
        return "throttled"
    if state == "D":
        return "disk"
    if "poll" in wchan or "select" in wchan:
        return "event"
    if "futex" in wchan:
        return "thread"
    return "other:" + (wchan or "?")


command = subprocess.Popen(args)
nodes = {}  # pid -> name
totals = {}  # pid -> {"first": (faults, written), "last": (faults, written)}
threads = {}  # (pid, tid) -> {"first": cpu ticks, "last": cpu ticks, "kinds": {kind: samples}}
dirty = []
samples = 0
while command.poll() is None:
    for child in children(command.pid):
        if child not in nodes:
            name = node_name(child)
            if name:
                nodes[child] = name
    for pid in nodes:
        stat = read(f"/proc/{pid}/stat")
        io = dict(line.split(": ") for line in (read(f"/proc/{pid}/io") or "").splitlines() if ": " in line)
        if stat:
            now = (int(stat[stat.rindex(")") + 2:].split()[7]), int(io.get("write_bytes", 0)))
            totals.setdefault(pid, {"first": now})["last"] = now
        for tid in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
            stat = read(f"/proc/{pid}/task/{tid}/stat")
            if not stat:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            cpu = int(fields[11]) + int(fields[12])
            record = threads.setdefault((pid, int(tid)), {"first": cpu, "last": cpu, "kinds": {}})
            record["last"] = cpu
            what = kind(fields[0], (read(f"/proc/{pid}/task/{tid}/wchan") or "").strip())
            record["kinds"][what] = record["kinds"].get(what, 0) + 1
    dirty.append(meminfo())
    samples += 1
    time.sleep(every)

out = sys.stderr
print(f"threadwaits: {samples} samples, one each {every * 1000:.0f} ms or more", file=out)
for pid, name in sorted(nodes.items(), key=lambda item: item[1]):
    t = totals.get(pid, {"first": (0, 0), "last": (0, 0)})
    faults, written = (t["last"][i] - t["first"][i] for i in range(2))
    print(f"  node {name}: {faults} page faults, {written >> 20} MiB written to the disk", file=out)
    mine = [(tid, r) for (p, tid), r in threads.items() if p == pid]
    for tid, r in sorted(mine, key=lambda item: -(item[1]["last"] - item[1]["first"])):
        seen = sum(r["kinds"].values())
        busy = seen - r["kinds"].get("thread", 0) - r["kinds"].get("event", 0)
        if r["last"] == r["first"] and busy * every < 0.01:
            continue
        shares = ", ".join(f"{k} {100 * v / seen:.0f}%" for k, v in sorted(r["kinds"].items(), key=lambda kv: -kv[1]))
        role = "event loop" if tid == pid else f"thread {tid}"
        print(f"    {role:14} cpu {(r['last'] - r['first']) / ticks:6.2f} s   {shares}", file=out)
if dirty:
    for key in ("Dirty", "Writeback"):
        values = [d.get(key, 0) for d in dirty]
        print(f"  {key}: {values[0]} MiB at the start, at most {max(values)} MiB, {values[-1]} MiB at the end", file=out)
sys.exit(command.returncode)
