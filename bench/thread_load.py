#!/usr/bin/env python3
"""Measures what the threads of some processes cost while they sit idle: reads every thread's
context switches (each switch away is a wakeup) and processor ticks from /proc twice, SECONDS
apart, and prints wakeups a second and the share of one core per thread and for all of them.
Usage: thread_load.py SECONDS LABEL PID [PID...]"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """{(pid, tid): (name, switches, ticks)} for every thread of pid that can still be read."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/stat") as f:
                stat = f.read()
            with open(f"{base}/status") as f:
                status = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ticks = int(fields[11]) + int(fields[12])  # utime and stime: fields 14 and 15
        switches = 0
        for line in status.splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
        found[(pid, tid)] = (name, switches, ticks)
    return found


def snapshot(pids):
    found = {}
    for pid in pids:
        found.update(threads(pid))
    return found


def main():
    seconds, label, pids = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
    before = snapshot(pids)
    start = time.monotonic()
    time.sleep(seconds)
    after = snapshot(pids)
    span = time.monotonic() - start
    print(f"{label} ({span:.0f} s)")
    print(f"  {'process':>8} {'thread':>8} {'name':<16} {'wakeups/s':>10} {'core %':>7}")
    total_wakeups = total_share = 0.0
    for key in sorted(after):
        if key not in before:
            continue
        name, switches, ticks = after[key]
        wakeups = (switches - before[key][1]) / span
        share = 100.0 * (ticks - before[key][2]) / TICKS / span
        total_wakeups += wakeups
        total_share += share
        print(f"  {key[0]:>8} {key[1]:>8} {name:<16} {wakeups:>10.0f} {share:>7.2f}")
    print(f"  {'all threads':<34} {total_wakeups:>10.0f} {total_share:>7.2f}")
    print(f"TOTAL {label}: {total_wakeups:.0f} wakeups/s {total_share:.2f} %")


if __name__ == "__main__":
    main()
