#!/usr/bin/env python3
"""Scanner benchmarks that need root, a test network or outside tools. Each
result is printed from one run, as a ratio where a goal exists.

usage: bench/run_benchmarks.py PATH/TO/selvaro-scan PATH/TO/connect_floor
           [--baseline PATH/TO/older/selvaro-scan] [--skip NAME ...]

  silent24   a silent /24 behind a veth link in a private network namespace,
             default ports, ICMP on: wall time (goal <= 1.2 s); with
             --baseline, the older program side by side (old/new)
  silent200  200 ports of one silent host there, ICMP off: wall time
             (goal <= 1.0 s), the baseline side by side, and nmap's
             `-sT -T4 --max-retries 0` where installed (goal: >= 10x faster)
  ports      all 65,535 ports of 127.0.0.1, one after another, against the
             floor program connect_floor (a plain nonblocking connect + poll
             loop, built in bench/): wall and CPU ratios (goal <= 1.5)
  nmap       127.0.0.0/16, one closed port, ICMP and reverse lookups off,
             against `nmap -sT -Pn -n` at parallelism 100: wall and CPU time
             (goal: CPU ratio <= 1.0, wall ratio <= 1.0); skipped when nmap
             is missing
  icmp       ICMP echo on 127.0.0.0/20 (4,096 hosts, all answer), 10 runs:
             hosts found per run (goal: 4,096 every time); nmap -sn -PE
             alongside where installed
  expand     listing 10.0.0.0/8 without traffic: peak RSS (goal <= 50 MB)

Traffic goes only to loopback and to the benchmark's own namespace
(198.19.252.0/24 link, 198.19.253.0/24 routed into it and dropped there).
"""
import contextlib
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

LOCK_DIR = "/run/selvaro-testnet"  # shared with the test suite's networks
LINK_INDEX, SILENT_INDEX = 508, 509  # 198.19.252.0/24 and 198.19.253.0/24


def run(argv, stdout=subprocess.DEVNULL):
    """Runs argv; returns (exit status, wall s, cpu s, peak RSS KiB, stderr text)."""
    with tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdout=stdout, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return (proc.returncode, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss,
                err.read().decode(errors="replace"))


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def summary_value(stderr, key):
    for field in stderr.split():
        if field.startswith(key + "="):
            return int(field.split("=", 1)[1])
    raise RuntimeError(f"no {key} in summary: {stderr!r}")


@contextlib.contextmanager
def silent_network():
    """A veth link into a private namespace, and 198.19.253.0/24 routed into
    it and dropped there: every address of that /24 is silent. Yields False
    when not root."""
    if os.geteuid() != 0:
        yield False
        return
    os.makedirs(LOCK_DIR, exist_ok=True)
    locks = []
    for index in (LINK_INDEX, SILENT_INDEX):
        f = open(f"{LOCK_DIR}/{index}.lock", "a+")
        fcntl.flock(f, fcntl.LOCK_EX)
        locks.append(f)
    ns, host_if, peer_if = "selvaro-bench", "sbh0", "sbp0"
    subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
    subprocess.run(["ip", "link", "del", host_if], stderr=subprocess.DEVNULL)
    try:
        ip("netns", "add", ns)
        ip("link", "add", host_if, "type", "veth", "peer", "name", peer_if)
        ip("link", "set", peer_if, "netns", ns)
        ip("addr", "add", "198.19.252.1/24", "dev", host_if)
        ip("link", "set", host_if, "up")
        ip("-n", ns, "addr", "add", "198.19.252.2/24", "dev", peer_if)
        ip("-n", ns, "link", "set", peer_if, "up")
        # The namespace does not forward: everything routed to it for the
        # silent /24 is dropped without an answer.
        ip("route", "add", "198.19.253.0/24", "via", "198.19.252.2")
        yield True
    finally:
        subprocess.run(["ip", "route", "del", "198.19.253.0/24"], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "link", "del", host_if], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "del", ns], stderr=subprocess.DEVNULL)
        for f in locks:
            f.close()


def stats_flag(tool):
    """Older builds print the summary line unasked and know no --stats."""
    usage = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    return ["--stats"] if "--stats" in usage else []


def scan_wall(tool, args):
    """The scan run's own wall time (s), its findings and its summary line."""
    with tempfile.TemporaryFile() as out:
        _, wall, cpu, _, err = run([tool, *stats_flag(tool), *args], stdout=out)
        out.seek(0)
        findings = out.read().decode()
    return summary_value(err, "wall_ms") / 1000, cpu, findings, err.strip()


def side_by_side(name, tool, baseline, args, goal):
    new, cpu, findings, err = scan_wall(tool, args)
    line = f"{name}: {new:.3f} s, cpu {cpu:.2f} s (goal {goal}); findings {findings.strip()!r}"
    if baseline:
        old, _, old_findings, _ = scan_wall(baseline, args)
        same = "same findings" if old_findings == findings else "FINDINGS DIFFER"
        line += f"; baseline {old:.3f} s, old/new {old / new:.1f}x, {same}"
    print(line + f"; {err}")
    return new


def bench_silent24(tool, baseline):
    with silent_network() as ok:
        if not ok:
            print("silent24: skipped (needs root for the network namespace)")
            return
        side_by_side("silent24: 198.19.253.0/24, 5 ports + ICMP", tool, baseline,
                     ["--no-rdns", "198.19.253.0/24", "22, 80, 443, 445, 8080"], "<= 1.2 s")


def bench_silent200(tool, baseline):
    with silent_network() as ok:
        if not ok:
            print("silent200: skipped (needs root for the network namespace)")
            return
        ports = ",".join(str(p) for p in range(1, 201))
        new = side_by_side("silent200: 200 ports of one silent host", tool, baseline,
                           ["--no-icmp", "--no-rdns", "198.19.253.7", ports], "<= 1.0 s")
        nmap = shutil.which("nmap")
        if nmap:
            # nmap's fastest connect scan without retries; -Pn because the
            # host answers nothing, -n so that no name is looked up.
            _, n_wall, _, _, _ = run([nmap, "-sT", "-T4", "--max-retries", "0", "-Pn", "-n",
                                      "-p", "1-200", "-oN", "/dev/null", "198.19.253.7"])
            print(f"silent200: nmap -sT -T4 --max-retries 0: {n_wall:.2f} s, "
                  f"nmap/selvaro {n_wall / new:.1f}x (goal >= 10x)")


def bench_ports(tool, floor):
    with tempfile.NamedTemporaryFile("w", suffix=".ports") as ports:
        ports.write(",".join(str(p) for p in range(1, 65536)))
        ports.flush()
        status, wall, cpu, rss, err = run([tool, "--stats", "--no-icmp", "--no-rdns", "127.0.0.1",
                                           "@" + ports.name])
    _, f_wall, f_cpu, _, _ = run([floor, "127.0.0.1", "1", "65535"])
    print(f"ports: 65535 ports of 127.0.0.1: selvaro wall {wall:.2f} s cpu {cpu:.2f} s; "
          f"floor wall {f_wall:.2f} s cpu {f_cpu:.2f} s; wall ratio {wall / f_wall:.2f}, "
          f"cpu ratio {cpu / f_cpu:.2f} (goal <= 1.5); {err.strip()}")


def bench_nmap(tool):
    nmap = shutil.which("nmap")
    if not nmap:
        print("nmap: skipped (nmap is not installed)")
        return
    target, port = "127.0.0.0/16", "1"
    _, s_wall, s_cpu, _, s_err = run([tool, "--stats", "--no-icmp", "--no-rdns", target, port])
    _, n_wall, n_cpu, _, _ = run([nmap, "-sT", "-Pn", "-n", "-p", port, "--min-parallelism",
                                  "100", "--max-parallelism", "100", "--max-retries", "0",
                                  "-oN", "/dev/null", target])
    print(f"nmap: {target} port {port}: selvaro wall {s_wall:.2f} s cpu {s_cpu:.2f} s; "
          f"nmap wall {n_wall:.2f} s cpu {n_cpu:.2f} s; cpu ratio {s_cpu / n_cpu:.3f} "
          f"(goal < 1), wall ratio {s_wall / n_wall:.3f}; {s_err.strip()}")


def bench_icmp(tool):
    if os.geteuid() != 0:
        print("icmp: skipped (raw sockets need root)")
        return
    target, runs = "127.0.0.0/20", 10
    found = []
    for _ in range(runs):
        _, _, _, _, err = run([tool, "--stats", "--no-rdns", target, "1"])
        found.append(summary_value(err, "findings"))
    line = f"icmp: {target}: found {found} in {runs} runs (goal: 4096 each)"
    nmap = shutil.which("nmap")
    if nmap:
        with tempfile.TemporaryFile() as out:
            run([nmap, "-sn", "-PE", "-n", "-oG", "-", target], stdout=out)
            out.seek(0)
            up = sum(1 for l in out.read().decode().splitlines() if "Status: Up" in l)
        line += f"; nmap -sn -PE: {up}"
    print(line)


def bench_expand(tool):
    status, wall, cpu, rss, _ = run([tool, "--list", "10.0.0.0/8"])
    print(f"expand: 10.0.0.0/8 listed in {wall:.2f} s, peak RSS {rss / 1024:.1f} MB "
          f"(goal <= 50 MB)")


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    tool, floor = os.path.abspath(args[0]), os.path.abspath(args[1])
    baseline, skip = None, set()
    rest = args[2:]
    while rest:
        if rest[0] == "--baseline" and len(rest) > 1:
            baseline = os.path.abspath(rest[1])
            rest = rest[2:]
        elif rest[0] == "--skip":
            skip = set(rest[1:])
            rest = []
        else:
            print(__doc__)
            return 2
    benches = (("expand", lambda: bench_expand(tool)),
               ("silent24", lambda: bench_silent24(tool, baseline)),
               ("silent200", lambda: bench_silent200(tool, baseline)),
               ("ports", lambda: bench_ports(tool, floor)),
               ("nmap", lambda: bench_nmap(tool)),
               ("icmp", lambda: bench_icmp(tool)))
    for name, bench in benches:
        if name not in skip:
            bench()
    return 0


if __name__ == "__main__":
    sys.exit(main())
