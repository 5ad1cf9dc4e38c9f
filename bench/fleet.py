#!/usr/bin/env python3
"""A fleet of hosts brought up to date from one mirror, many at once.

  bench/fleet.py [--quick] [--hosts N] [--versions V] [--size-kib K]
                 [--parallel P] [--seed S] [--build DIR]

Makes V versions of a generated signature database of about K KiB
(fleet_versions, from bench/generator/), publishes them one after the other
into a mirror folder with `zurin publish`, and serves it with nginx on a
loopback port (started here with a configuration of its own and stopped by
its pid). N hosts, each a folder of its own with its SIG at a random older
version, then run `zurin fetch` against the mirror, P at a time; each host
has a URL path of its own (/host-N/, rewritten to the mirror's root), so that
nginx's access log tells the bytes served to each host. Every host must end
at the newest version byte for byte, and every fetch must exit 0: otherwise
the benchmark fails (exit status 1). A second round polls the unchanged
mirror from every host, as the hourly timer does.

Prints a Markdown section: the bytes served per host against the full file's
size (the mean, median, 99th percentile and largest, and by how many versions
a host was behind), and the median and 99th percentile of one fetch's run
time, process start included. --quick: 20 hosts, 4 versions of 256 KiB, 8 at
a time (scripts/bench-smoke.sh runs it so).
"""
import argparse
import concurrent.futures
import json
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from nginx_mirror import Nginx  # noqa: E402  (the harness the mirror tests use)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NGINX_WORKERS = 4
# A fetch still running after this long has hung: the benchmark fails.
FETCH_LIMIT_S = 600


def fail(message):
    print("fleet: " + message, file=sys.stderr)
    sys.exit(1)


def percentile(values, fraction):
    """Nearest rank: the smallest value that `fraction` of the values do not
    exceed."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]




def run(argv, what):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        fail("%s exited with status %d: %s" % (what, done.returncode, done.stderr.strip()))
    return done.stdout


def make_mirror(zurin, versions_program, work, count, size_kib):
    """The versions' files, oldest first, and the mirror they were published
    to in that order."""
    versions = os.path.join(work, "versions")
    mirror = os.path.join(work, "mirror")
    os.makedirs(versions)
    os.makedirs(mirror)
    run([versions_program, versions, str(count), str(size_kib)], "fleet_versions")
    key = os.path.join(work, "mirror-key")
    run([zurin, "keygen", "--unencrypted", "--quiet", "-o", key], "zurin keygen")
    files = [os.path.join(versions, "version-%d.zrnl" % v) for v in range(1, count + 1)]
    for path in files:
        run([zurin, "publish", "--quiet", "--key", key + ".key", mirror, path], "zurin publish")
    return files, mirror, key + ".pub"


def fetch_all(zurin, hosts, url, public_key, parallel):
    """Runs fetch for every host, `parallel` at once; per host its exit
    status, run time in seconds, outcome (fetch's --json) and messages."""

    def one(host):
        argv = [zurin, "fetch", "--json", "--mirror", "%s/host-%d" % (url, host["id"]),
                "--key", public_key, host["sig"]]
        start = time.monotonic()
        try:
            done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=FETCH_LIMIT_S)
        except subprocess.TimeoutExpired:  # the child was killed
            return {"rc": -1, "seconds": FETCH_LIMIT_S, "outcome": {},
                    "stderr": "still running after %d s" % FETCH_LIMIT_S}
        seconds = time.monotonic() - start
        try:
            outcome = json.loads(done.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            outcome = {}
        return {"rc": done.returncode, "seconds": seconds, "outcome": outcome,
                "stderr": done.stderr.strip()}

    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool:
        results = list(pool.map(one, hosts))
    wall = time.monotonic() - start
    failed = [(h, r) for h, r in zip(hosts, results) if r["rc"] != 0]
    if failed:
        for h, r in failed[:5]:
            print("fleet: host %d: fetch exited with status %d: %s" % (h["id"], r["rc"], r["stderr"]),
                  file=sys.stderr)
        fail("%d of %d fetches failed" % (len(failed), len(hosts)))
    return results, wall


def bytes_per_host(requests, count):
    """Bytes served to each host, headers included, and its number of
    requests, from nginx's log."""
    sent, asked = [0] * count, [0] * count
    for uri, with_headers in requests:
        m = re.match(r"^/host-(\d+)/", uri)
        if not m:
            fail("nginx served %s, which is no host's path" % uri)
        h = int(m.group(1))
        sent[h] += with_headers
        asked[h] += 1
    return sent, asked


def kib(n):
    return "%.1f KiB" % (n / 1024)


def ms(seconds):
    return "%.0f ms" % (seconds * 1000)


def report(args, files, hosts, rounds, load):
    full = os.path.getsize(files[-1])
    print("%d hosts, %d at once, each at a random older version of %d (%s to %s of a generated "
          "database, published one after the other; the newest file is %d bytes), fetch from "
          "nginx on loopback; nginx has %d worker processes. Every host ended at the newest "
          "version byte for byte. Bytes are as nginx sent them, headers included; \"÷ full\" "
          "is over the newest full file's size. A run's time is one `zurin fetch` process, "
          "from its start to its exit. Load average at the start: %s."
          % (len(hosts), args.parallel, len(files), kib(os.path.getsize(files[0])),
             kib(os.path.getsize(files[-1])), full, NGINX_WORKERS, load))
    print()
    print("| round | bytes per host: mean | ÷ full | median | p99 | largest | requests per host "
          "| run time: median | p99 | largest | whole round | fetches per second |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, r in rounds:
        sent = r["sent"]
        times = [x["seconds"] for x in r["results"]]
        mean = statistics.mean(sent)
        print("| %s | %s | %.4f | %s | %s | %s | %.1f | %s | %s | %s | %.1f s | %.0f |"
              % (name, kib(mean), mean / full, kib(statistics.median(sent)),
                 kib(percentile(sent, 0.99)), kib(max(sent)), statistics.mean(r["asked"]),
                 ms(statistics.median(times)), ms(percentile(times, 0.99)), ms(max(times)),
                 r["wall"], len(times) / r["wall"]))
    print()
    update = rounds[0][1]
    print("By how far a host was behind (update round):")
    print()
    print("| versions behind | hosts | by deltas | by the full file | bytes per host: median "
          "| ÷ full | run time: median |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    behind = sorted({len(files) - h["version"] for h in hosts})
    for lag in behind:
        idx = [i for i, h in enumerate(hosts) if len(files) - h["version"] == lag]
        methods = [update["results"][i]["outcome"].get("method") for i in idx]
        sent = [update["sent"][i] for i in idx]
        print("| %d | %d | %d | %d | %s | %.4f | %s |"
              % (lag, len(idx), methods.count("deltas"), methods.count("full"),
                 kib(statistics.median(sent)), statistics.median(sent) / full,
                 ms(statistics.median(update["results"][i]["seconds"] for i in idx))))


def check_hosts(hosts, newest):
    with open(newest, "rb") as f:
        want = f.read()
    wrong = []
    for h in hosts:
        with open(h["sig"], "rb") as f:
            if f.read() != want:
                wrong.append(h["id"])
        if os.path.exists(os.path.join(h["dir"], ".sig.zrnl.staging")):
            fail("host %d: fetch left .sig.zrnl.staging behind" % h["id"])
    if wrong:
        fail("%d hosts are not at the newest version byte for byte (host %s first)"
             % (len(wrong), wrong[0]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="20 hosts, 4 versions of 256 KiB, 8 at a time")
    parser.add_argument("--hosts", type=int, default=1000)
    parser.add_argument("--versions", type=int, default=12)
    parser.add_argument("--size-kib", type=int, default=2048)
    parser.add_argument("--parallel", type=int, default=64)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                        help="the build folder whose tools/zurin and bench/fleet_versions run")
    args = parser.parse_args()
    if args.quick:
        args.hosts, args.versions, args.size_kib, args.parallel = 20, 4, 256, 8
    if args.hosts < 1 or args.versions < 2 or args.parallel < 1:
        parser.error("needs at least 1 host, 2 versions and 1 fetch at a time")
    zurin = os.path.join(args.build, "tools", "zurin")
    versions_program = os.path.join(args.build, "bench", "fleet_versions")
    for program in (zurin, versions_program):
        if not os.access(program, os.X_OK):
            fail("%s is not built" % program)

    work = tempfile.mkdtemp(prefix="zurin-fleet-")
    os.chmod(work, 0o755)  # nginx's workers run as another user when started by root
    server = None
    try:
        print("fleet: publishing %d versions" % args.versions, file=sys.stderr)
        files, mirror, public_key = make_mirror(zurin, versions_program, work, args.versions,
                                                args.size_kib)
        rng = random.Random(args.seed)
        hosts = []
        for i in range(args.hosts):
            d = os.path.join(work, "hosts", "host-%d" % i)
            os.makedirs(d)
            version = rng.randint(1, args.versions - 1)
            shutil.copyfile(files[version - 1], os.path.join(d, "sig.zrnl"))
            hosts.append({"id": i, "dir": d, "sig": os.path.join(d, "sig.zrnl"),
                          "version": version})
        server = Nginx(work, mirror, workers=NGINX_WORKERS, connections=4096, host_paths=True)
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        rounds = []
        for name in ("update", "poll"):
            print("fleet: %s round, %d hosts" % (name, args.hosts), file=sys.stderr)
            results, wall = fetch_all(zurin, hosts, server.url, public_key, args.parallel)
            sent, asked = bytes_per_host(server.take_log(), args.hosts)
            rounds.append((name, {"results": results, "wall": wall, "sent": sent,
                                  "asked": asked}))
            check_hosts(hosts, files[-1])
        server.stop()
        report(args, files, hosts, rounds, load)
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
