#!/usr/bin/env python3
"""zurin keygen, publish and fetch against real servers.

Usage: mirror_cases.py ZURIN CASE     (CASE "list" prints the case names)

Each case builds a mirror with `zurin publish` in a scratch folder, serves it
with nginx (or the fault server), runs `zurin fetch` and checks its exit
status, SIG's SHA-256 and that the staging folder holds nothing that blocks
the next run."""
import hashlib
import json
import os
import random
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from harness import NGINX, FaultServer, Nginx, free_port, random_signature_file, sha256, signature_file, word

ZURIN = None
VERSIONS = [word(1, m) for m in range(5)]  # 1.0 ... 1.4


class Fail(Exception):
    pass


class Skip(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


class World:
    """A scratch folder with a key pair, the signature files of VERSIONS, a
    mirror folder and a host folder."""

    def __init__(self, scratch, publish=True, keep=None):
        self.scratch = scratch
        os.chmod(scratch, 0o755)  # nginx's worker may run as another user
        self.mirror = os.path.join(scratch, "mirror")
        self.host = os.path.join(scratch, "host")
        self.builds = os.path.join(scratch, "builds")
        for d in (self.mirror, self.host, self.builds):
            os.makedirs(d)
        self.sig = os.path.join(self.host, "signatures.zrnl")
        self.key = os.path.join(scratch, "key")
        zurin("keygen", "-o", self.key, "--unencrypted", "-q")
        self.files = {}
        for i, v in enumerate(VERSIONS):
            self.files[v] = self.write_build(v, signature_file(ZURIN, v, i))
        self.servers = []
        if publish:
            for v in VERSIONS:
                self.publish(v, keep=keep)

    def write_build(self, version, data):
        path = os.path.join(self.builds, "%x.zrnl" % version)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def publish(self, version, keep=None, key=None, expect=0, extra=()):
        # Files leave at once here; the grace period has a case of its own.
        extra = (["--keep", str(keep), "--grace", "0s"] if keep else []) + list(extra)
        files = [self.files[version]] if version is not None else []
        return zurin("publish", "--key", (key or self.key) + ".key", *extra, "-q", self.mirror,
                     *files, expect=expect)

    def sha(self, version):
        return sha256(self.files[version])

    def host_at(self, version):
        shutil.copyfile(self.files[version], self.sig)

    def nginx(self, **kw):
        s = Nginx(self.scratch, self.mirror, **kw)
        self.servers.append(s)
        return s

    def fault(self, *flags):
        s = FaultServer(self.scratch, self.mirror, *flags)
        self.servers.append(s)
        return s

    def fetch(self, *mirrors, expect=0, extra=(), key=None):
        args = ["fetch", "--key", (key or self.key) + ".pub", "--retries", "2", "--timeout", "5"]
        for m in mirrors:
            args += ["--mirror", m]
        return zurin(*args, *extra, self.sig, expect=expect)

    def staging(self):
        return os.path.join(self.host, ".signatures.zrnl.staging")

    def check_sig(self, version):
        check(os.path.exists(self.sig), "SIG exists")
        check(sha256(self.sig) == self.sha(version),
              "SIG holds %d.%d" % (version >> 16, version & 0xFFFF))

    def check_clean(self):
        """No staging folder left, or one that holds only resumable downloads."""
        st = self.staging()
        if os.path.isdir(st):
            left = [n for n in os.listdir(st) if n.startswith("step-")]
            check(not left, "no patch step left in staging: %s" % left)

    def stop(self):
        for s in self.servers:
            s.stop()


def zurin(*args, expect=0, env=None, stdin=None, file_limit=None, timeout=120):
    """Runs zurin; `file_limit` sets its ulimit -f in bytes. A run that
    takes longer than `timeout` seconds is killed and fails the case."""
    limit = None
    if file_limit is not None:
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    try:
        p = subprocess.run([ZURIN, *args], capture_output=True, text=True, env=env, input=stdin,
                           timeout=timeout, preexec_fn=limit)
    except subprocess.TimeoutExpired:
        raise Fail("zurin %s: still running after %d s" % (" ".join(args), timeout))
    if expect is not None and p.returncode != expect:
        raise Fail("zurin %s: exit %d, wanted %d\nstdout: %s\nstderr: %s" %
                   (" ".join(args), p.returncode, expect, p.stdout, p.stderr))
    return p


def requests(server):
    """Paths requested, in order, from an nginx or fault server log."""
    out = []
    for line in server.log():
        parts = line.split()
        out.append(parts[1])
    return out


# --- the cases -------------------------------------------------------------

def case_fresh_host(w):
    n = w.nginx()
    p = w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    check("installed 1.4" in p.stdout, "says what it did: " + p.stdout)
    check("/zurin-1.4.zrnl" in requests(n), "full file fetched")


def case_one_behind(w):
    w.host_at(VERSIONS[-2])
    n = w.nginx()
    p = w.fetch(n.url, extra=["--json"])
    w.check_sig(VERSIONS[-1])
    got = json.loads(p.stdout)
    check(got["result"] == "updated" and got["from"] == "1.3" and got["version"] == "1.4" and
          got["method"] == "deltas", "JSON outcome: %s" % p.stdout)
    got = requests(n)
    check("/zurin-1.3-1.4.zrnd" in got and "/zurin-1.4.zrnl" not in got, "one delta: %s" % got)


def case_several_behind(w):
    w.host_at(VERSIONS[0])
    n = w.nginx()
    p = w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    got = requests(n)
    check([g for g in got if g.endswith(".zrnd")] ==
          ["/zurin-1.0-1.1.zrnd", "/zurin-1.1-1.2.zrnd", "/zurin-1.2-1.3.zrnd", "/zurin-1.3-1.4.zrnd"],
          "the chain in order: %s" % got)
    check("with 4 deltas" in p.stdout, p.stdout)


def case_already_current(w):
    w.host_at(VERSIONS[-1])
    n = w.nginx()
    p = w.fetch(n.url)
    check("current at 1.4" in p.stdout, p.stdout)
    # Polling again sends a conditional request and costs a few hundred bytes.
    before = len(n.log())
    p = w.fetch(n.url)
    check("not modified" in p.stdout, p.stdout)
    second = n.log()[before:]
    check(len(second) == 1 and " 304 " in second[0], "one 304: %s" % second)
    w.check_sig(VERSIONS[-1])


def case_older_than_kept_deltas(w):
    for v in VERSIONS[:2]:
        w.publish(v)
    w.host_at(VERSIONS[0])
    for v in VERSIONS[2:]:
        w.publish(v, keep=2)
    left = sorted(os.listdir(w.mirror))
    check("zurin-1.0.zrnl" not in left and "zurin-1.0-1.1.zrnd" not in left,
          "old files removed: %s" % left)
    n = w.nginx()
    w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    check("/zurin-1.4.zrnl" in requests(n), "full file when no delta chain starts at SIG")


def case_full_cheaper_than_chain(w):
    for v in VERSIONS[:2]:
        w.publish(v)
    w.host_at(VERSIONS[1])
    w.files[VERSIONS[2]] = w.write_build(VERSIONS[2], random_signature_file(ZURIN, VERSIONS[2]))
    w.publish(VERSIONS[2])
    n = w.nginx()
    w.fetch(n.url)
    w.check_sig(VERSIONS[2])
    got = requests(n)
    check("/zurin-1.2.zrnl" in got and not any(g.endswith(".zrnd") for g in got),
          "the full file, as the delta is larger: %s" % got)


def flip_byte(path, at=None):
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        i = len(data) // 2 if at is None else at
        data[i] ^= 0xFF
        f.seek(0)
        f.write(data)


def case_tampered_full_file(w):
    flip_byte(os.path.join(w.mirror, "zurin-1.4.zrnl"))
    n = w.nginx()
    w.fetch(n.url, expect=1)
    check(not os.path.exists(w.sig), "no SIG made from a tampered file")
    w.check_clean()


def case_tampered_index(w):
    w.host_at(VERSIONS[0])
    path = os.path.join(w.mirror, "index.json")
    text = open(path).read().replace(w.sha(VERSIONS[-1]), "0" * 64)
    open(path, "w").write(text)
    n = w.nginx()
    p = w.fetch(n.url, expect=1)
    check("bad signature" in p.stderr, p.stderr)
    w.check_sig(VERSIONS[0])


def case_index_signed_by_another_key(w):
    w.host_at(VERSIONS[0])
    other = os.path.join(w.scratch, "other")
    zurin("keygen", "-o", other, "--unencrypted", "-q")
    # The publisher refuses to extend an index signed by someone else...
    w.files[word(1, 9)] = w.write_build(word(1, 9), signature_file(ZURIN, word(1, 9), 9))
    w.publish(word(1, 9), key=other, expect=1)
    # ...and a fetcher refuses one that another key signed.
    n = w.nginx()
    p = w.fetch(n.url, expect=1, key=other)
    check("not by a trusted key" in p.stderr, p.stderr)
    w.check_sig(VERSIONS[0])


def case_replayed_older_index(w):
    # An index published at 1.2, kept by an attacker, served after 1.4.
    shutil.rmtree(w.mirror)
    os.makedirs(w.mirror)
    for v in VERSIONS[:3]:
        w.publish(v)
    saved = {n: open(os.path.join(w.mirror, n), "rb").read()
             for n in ("index.json", "index.json.minisig")}
    for v in VERSIONS[3:]:
        w.publish(v)
    w.host_at(VERSIONS[0])
    n = w.nginx()
    w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    for name, data in saved.items():
        open(os.path.join(w.mirror, name), "wb").write(data)
    p = w.fetch(n.url, expect=1)
    check("rollback refused" in p.stderr, p.stderr)
    w.check_sig(VERSIONS[-1])
    # Without the state file SIG's own version still refuses it.
    os.unlink(w.sig + ".fetch-state")
    p = w.fetch(n.url, expect=1)
    check("older than SIG" in p.stderr, p.stderr)
    # A host at 1.1 that accepted 1.4's index before, then lost SIG's update.
    w.host_at(VERSIONS[1])
    open(w.sig + ".fetch-state", "w").write(
        '{"version": %d, "published": "2999-01-01T00:00:00Z", "sha256": "", "mirror": ""}' %
        VERSIONS[-1])
    w.fetch(n.url, expect=1)
    w.check_sig(VERSIONS[1])


def case_truncated_then_resumed(w):
    f = w.fault("--truncate")
    w.fetch(f.url)
    w.check_sig(VERSIONS[-1])
    full = [l for l in f.log() if "/zurin-1.4.zrnl" in l]
    check(len(full) == 2 and "range=bytes=" in full[1] and full[1].endswith(" 206"),
          "the second request resumes: %s" % full)
    w.check_clean()


def leave_partial_download(w):
    os.makedirs(w.staging())
    data = open(w.files[VERSIONS[-1]], "rb").read()
    open(os.path.join(w.staging(), "zurin-1.4.zrnl"), "wb").write(data[: len(data) // 3])
    return len(data) // 3


def case_partial_download_left_by_a_kill(w):
    have = leave_partial_download(w)
    n = w.nginx()
    w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    check(any("range=bytes=%d-" % have in l for l in n.log()), "resumed: %s" % n.log())


def case_partial_download_from_a_server_without_ranges(w):
    leave_partial_download(w)
    f = w.fault("--no-range")
    w.fetch(f.url)
    w.check_sig(VERSIONS[-1])
    w.check_clean()


def case_server_500_then_success(w):
    w.host_at(VERSIONS[2])
    f = w.fault("--fail", "2")
    w.fetch(f.url)
    w.check_sig(VERSIONS[-1])
    check(sum(" 500" in l for l in f.log()) >= 2, "retried after 500s")


def case_stalled_server(w):
    w.host_at(VERSIONS[2])
    f = w.fault("--stall")
    start = time.time()
    p = zurin("fetch", "--key", w.key + ".pub", "--mirror", f.url, "--timeout", "1",
              "--retries", "1", w.sig, expect=3)
    took = time.time() - start
    check(took < 20, "gives up in bounded time (%.1f s)" % took)
    check(p.stderr.strip(), "says why")
    w.check_sig(VERSIONS[2])


def case_first_mirror_down(w):
    w.host_at(VERSIONS[1])
    n = w.nginx()
    dead = "http://127.0.0.1:%d" % free_port()
    w.fetch(dead, n.url)
    w.check_sig(VERSIONS[-1])
    p = w.fetch(dead, "http://127.0.0.1:%d" % free_port(), expect=3)
    check("Couldn't connect" in p.stderr.splitlines()[-1], p.stderr)


def case_two_fetches_at_once(w):
    w.host_at(VERSIONS[0])
    n = w.nginx(rate=200000)
    procs = [subprocess.Popen([ZURIN, "fetch", "--key", w.key + ".pub", "--mirror", n.url, w.sig],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for _ in range(2)]
    outs = [p.communicate(timeout=60) for p in procs]
    check(all(p.returncode == 0 for p in procs), "both succeed: %s" % outs)
    w.check_sig(VERSIONS[-1])
    w.check_clean()


def case_killed_at_random_moments(w):
    n = w.nginx(rate=400000)
    valid = {w.sha(v) for v in VERSIONS}
    rng = random.Random(int(os.environ.get("ZURIN_KILL_SEED", "7")))
    for round_ in range(12):
        start = rng.choice([None, VERSIONS[0], VERSIONS[2]]) if round_ % 3 == 0 else "keep"
        if start is None and os.path.exists(w.sig):
            os.unlink(w.sig)
        elif start not in (None, "keep"):
            w.host_at(start)
        p = subprocess.Popen([ZURIN, "fetch", "-q", "--key", w.key + ".pub", "--mirror", n.url,
                              w.sig], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 0.6))
        p.send_signal(signal.SIGKILL)
        p.wait()
        if os.path.exists(w.sig):
            check(sha256(w.sig) in valid, "after a kill SIG is one whole published version")
    w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    w.check_clean()
    check(not os.path.exists(w.staging()), "staging folder removed after success")


def case_exec_after_update(w):
    w.host_at(VERSIONS[-2])
    n = w.nginx()
    marker = os.path.join(w.scratch, "reloaded")
    w.fetch(n.url, extra=["--exec", "touch " + marker])
    check(os.path.exists(marker), "--exec ran after the update")
    os.unlink(marker)
    w.fetch(n.url, extra=["--exec", "touch " + marker])
    check(not os.path.exists(marker), "--exec does not run when nothing changed")
    w.host_at(VERSIONS[-2])
    p = w.fetch(n.url, extra=["--exec", "false"], expect=3)
    check("exited with status 1" in p.stderr, p.stderr)
    w.check_sig(VERSIONS[-1])


def case_publish_rules(w):
    # Not newer than the latest: refused, nothing changes.
    index = open(os.path.join(w.mirror, "index.json")).read()
    p = w.publish(VERSIONS[2], expect=1)
    check("not newer" in p.stderr, p.stderr)
    check(open(os.path.join(w.mirror, "index.json")).read() == index, "index untouched")
    # The secret key file is private.
    check(stat.S_IMODE(os.stat(w.key + ".key").st_mode) == 0o600, "secret key mode 0600")
    # --keep keeps the last N versions and the deltas between them.
    w.files[word(2, 0)] = w.write_build(word(2, 0), signature_file(ZURIN, word(2, 0), 20))
    w.publish(word(2, 0), keep=2)
    names = sorted(n for n in os.listdir(w.mirror) if not n.startswith("."))
    check(names == ["index.json", "index.json.minisig", "zurin-1.4-2.0.zrnd", "zurin-1.4.zrnl",
                    "zurin-2.0.zrnl"], "kept files: %s" % names)
    # Usage errors are status 2.
    zurin("publish", w.mirror, expect=2)
    zurin("fetch", "--key", w.key + ".pub", w.sig, expect=2)



# --- slow retrieval, broken mirrors, freeze, rotation (tables) --------------

def case_slow_retrieval(w):
    """A mirror that trickles 2 bytes a second cannot hold a fetch: the
    attempt ends after --timeout seconds below --min-rate, the next mirror is
    tried, --max-time bounds the whole run, and a second fetch waits for the
    first at most --lock-timeout seconds, naming it."""
    w.host_at(VERSIONS[-2])
    slow = w.fault("--trickle", "2")
    good = w.nginx()
    slow_rate = ["--retries", "0", "--timeout", "2", "--min-rate", "1024"]
    rows = [
        # (name, mirrors, options, status, most seconds)
        ("trickling mirror alone", [slow.url], slow_rate, 3, 12),
        ("trickling mirror, then a good one", [slow.url, good.url], slow_rate + ["--json"], 0, 12),
        # Fast enough for --min-rate, but the run has 3 seconds.
        ("--max-time bounds the run", [slow.url], ["--min-rate", "1", "--max-time", "3"], 3, 8),
    ]
    for name, mirrors, extra, status, most in rows:
        w.host_at(VERSIONS[-2])
        args = ["fetch", "--key", w.key + ".pub"] + extra
        for m in mirrors:
            args += ["--mirror", m]
        start = time.time()
        # Killed at the bound: an option that is ignored fails here at once,
        # not at the end of a 15-minute run.
        p = zurin(*args, w.sig, expect=status, timeout=most)
        took = time.time() - start
        print("%s: exit %d after %.1f s" % (name, p.returncode, took))
        check(took < most, "%s: ends in bounded time (%.1f s)" % (name, took))
        if status == 0:
            w.check_sig(VERSIONS[-1])
            got = json.loads(p.stdout)
            check(any(slow.url in x["mirror"] for x in got["mirror_problems"]),
                  "%s: the slow mirror is named: %s" % (name, p.stdout))
        else:
            w.check_sig(VERSIONS[-2])
            check("too slow" in p.stderr or "timed out" in p.stderr or "--max-time" in p.stderr,
                  "%s: says why: %s" % (name, p.stderr))
    # The lock: a first fetch held on the trickling mirror, a second one
    # that gives up waiting for it.
    w.host_at(VERSIONS[-2])
    first = subprocess.Popen([ZURIN, "fetch", "--key", w.key + ".pub", "--mirror", slow.url,
                              "--timeout", "60", "--min-rate", "1", w.sig],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        start = time.time()
        p = zurin("fetch", "--key", w.key + ".pub", "--mirror", good.url, "--lock-timeout", "2",
                  w.sig, expect=3)
        took = time.time() - start
        print("second fetch: exit 3 after %.1f s: %s" % (took, p.stderr.strip().splitlines()[-1]))
        check(took < 8, "the second fetch waits at most --lock-timeout (%.1f s)" % took)
        check("pid %d" % first.pid in p.stderr, "names the other fetch: " + p.stderr)
    finally:
        first.kill()
        first.wait()


def case_broken_mirrors(w):
    """A delta that is missing or garbled on one mirror is taken from the
    next, or else replaced by the full file; a mirror that served a file that
    failed its check is named on stderr and in --json, even on success."""
    rows = [
        # (name, flags of the first mirror, with a good second mirror, method)
        ("missing delta, next mirror", ["--missing", ".zrnd"], True, "deltas"),
        ("garbled delta, next mirror", ["--garble", ".zrnd"], True, "deltas"),
        ("missing delta, full file", ["--missing", ".zrnd"], False, "full"),
        ("garbled delta, full file", ["--garble", ".zrnd"], False, "full"),
    ]
    good = w.nginx()
    for name, flags, second, method in rows:
        w.host_at(VERSIONS[-2])
        bad = w.fault(*flags)
        mirrors = [bad.url] + ([good.url] if second else [])
        p = w.fetch(*mirrors, extra=["--json", "--quiet"])
        w.check_sig(VERSIONS[-1])
        got = json.loads(p.stdout)
        check(got["method"] == method, "%s: %s, wanted %s" % (name, got["method"], method))
        check(any(bad.url in x["mirror"] for x in got["mirror_problems"]),
              "%s: the failing mirror is in --json: %s" % (name, p.stdout))
        if "--garble" in flags:
            check(bad.url in p.stderr and "SHA-256" in p.stderr,
                  "%s: named on stderr, --quiet or not: %s" % (name, p.stderr))
        w.check_clean()


def case_delta_for_another_base(w):
    """A delta that has the size and SHA-256 the signed index gives, but was
    made for another base, cannot be applied: fetch takes the full file and
    ends at the newest version, exit 0, rather than failing as if a write had
    failed."""
    old, new = VERSIONS[-2], VERSIONS[-1]
    name = "zurin-%d.%d-%d.%d.zrnd" % (old >> 16, old & 0xFFFF, new >> 16, new & 0xFFFF)
    other = os.path.join(w.scratch, "other-base.zrnd")
    zurin("diff", w.files[VERSIONS[0]], w.files[new], "-o", other)
    data = open(other, "rb").read()
    open(os.path.join(w.mirror, name), "wb").write(data)
    index_path = os.path.join(w.mirror, "index.json")
    index = json.load(open(index_path))
    for d in index["deltas"]:
        if d["file"] == name:
            d["size"] = len(data)
            d["sha256"] = hashlib.sha256(data).hexdigest()
    open(index_path, "w").write(json.dumps(index))
    subprocess.run(["minisign", "-S", "-s", w.key + ".key", "-m", index_path, "-x",
                    index_path + ".minisig"], check=True, capture_output=True, input=b"")
    n = w.nginx()
    w.host_at(old)
    p = w.fetch(n.url, extra=["--json", "--quiet"])
    w.check_sig(new)
    # One JSON document: the library's own word on the base is never on stdout.
    got = json.loads(p.stdout)
    check(got["method"] == "full", "the full file after the delta failed: %s" % p.stdout)
    w.check_clean()


def case_folder_mirror(w):
    """A mirror in a local folder, named by its path or as file:///PATH, is
    fetched from as a server is: by deltas, with an unchanged index costing
    nothing the second time, and every file checked against the signed index."""
    for name, mirror in (("a path", w.mirror), ("file://", "file://" + w.mirror)):
        forget_state(w)
        w.host_at(VERSIONS[-2])
        p = w.fetch(mirror, extra=["--json"])
        w.check_sig(VERSIONS[-1])
        got = json.loads(p.stdout)
        check(got["method"] == "deltas", "%s: by deltas: %s" % (name, p.stdout))
        p = w.fetch(mirror)
        check("not modified" in p.stdout, "%s: the second run: %s" % (name, p.stdout))
    # A file of the folder that is not what the index signed is refused.
    forget_state(w)
    w.host_at(VERSIONS[-2])
    delta = [f for f in os.listdir(w.mirror) if f.endswith(".zrnd")][-1]
    for f in os.listdir(w.mirror):
        if f.endswith(".zrnd"):
            with open(os.path.join(w.mirror, f), "r+b") as out:
                out.seek(40)
                out.write(b"\xff")
    full = [f for f in os.listdir(w.mirror) if f.endswith(".zrnl")]
    for f in full:
        with open(os.path.join(w.mirror, f), "r+b") as out:
            out.seek(40)
            out.write(b"\xff")
    p = w.fetch(w.mirror, expect=1)
    check("SHA-256 does not match" in p.stderr, "%s: %s" % (delta, p.stderr))
    w.check_sig(VERSIONS[-2])
    for bad in ("ftp://example.org/zurin", "file://relative/path", ""):
        p = w.fetch(bad, expect=2)
        check("--mirror" in p.stderr, "%r: %s" % (bad, p.stderr))


def case_status(w):
    """zurin status tells the fleet's state from SIG and its state file: a
    row a state, each with its exit status."""
    n = w.nginx()
    dead = "http://127.0.0.1:%d" % free_port()

    def status(*extra, expect):
        p = zurin("status", "--json", *extra, w.sig, expect=expect)
        return json.loads(p.stdout)

    # Never fetched.
    got = status(expect=1)
    check(got["state"] == "never fetched", got)
    w.host_at(VERSIONS[-2])
    w.fetch(n.url)
    rows = [
        # (name, what the host does first, status options, state, exit)
        ("current", None, [], "current", 0),
        ("expiring within --warn-before", None, ["--warn-before", "8d"], "warning", 0),
        ("failing", lambda: w.fetch(dead, expect=3), [], "failing", 1),
        ("current again", lambda: w.fetch(n.url), [], "current", 0),
        # An update whose --exec fails: updated, and the command owed.
        ("owed hook", lambda: (w.host_at(VERSIONS[-2]),
                               w.fetch(n.url, extra=["--exec", "false"], expect=3)), [],
         "current", 0),
    ]
    for name, act, extra, state, code in rows:
        if act:
            act()
        got = status(*extra, expect=code)
        check(got["state"] == state, "%s: %s" % (name, got))
        check(got["version"] == "%d.%d" % (VERSIONS[-1] >> 16, VERSIONS[-1] & 0xFFFF),
              "%s: %s" % (name, got))
        check(got["last_check"] and got["mirror"] == n.url, "%s: %s" % (name, got))
    check(got["exec_owed"] is True and got["last_result"] == "updated", got)
    check(got["last_update"] and got["expires"] and got["published"], got)
    # Expired: an index valid for a few seconds, long enough to be fetched
    # on a slow build (a sanitizer's), then waited out.
    zurin("publish", "-q", "--key", w.key + ".key", "--valid-for", "5s", w.mirror)
    forget_state(w)
    w.host_at(VERSIONS[-2])
    w.fetch(n.url)
    deadline = time.time() + 20
    while status(expect=None)["state"] != "expired" and time.time() < deadline:
        time.sleep(0.5)
    got = status(expect=1)
    check(got["state"] == "expired", got)
    table = zurin("status", w.sig, expect=1).stdout
    check(table.startswith("state") and "expired" in table, table)


def case_on_failure(w):
    """--on-failure runs when the run fails, told why in its environment;
    not when it succeeds, nor for a usage error; its own failure is said,
    and the run's status stands."""
    n = w.nginx()
    dead = "http://127.0.0.1:%d" % free_port()
    told = os.path.join(w.scratch, "told")
    hook = os.path.join(w.scratch, "hook")
    with open(hook, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s|%%s|%%s" "$ZURIN_FETCH_STATUS" "$ZURIN_FETCH_ERROR" '
                '"$ZURIN_SIG" > %s\n' % told)
    os.chmod(hook, 0o755)
    w.host_at(VERSIONS[-2])
    w.fetch(dead, extra=["--on-failure", hook], expect=3)
    status, error, sig = open(told).read().split("|")
    check(status == "3" and dead in error and sig == w.sig, (status, error, sig))
    os.unlink(told)
    w.fetch(n.url, extra=["--on-failure", hook])
    check(not os.path.exists(told), "not run when the run succeeds")
    zurin("fetch", "--key", w.key + ".pub", "--mirror", "ftp://x", "--on-failure", hook, w.sig,
          expect=2)
    check(not os.path.exists(told), "not run for a usage error")
    p = w.fetch(dead, extra=["--on-failure", "false"], expect=3)
    check("--on-failure \"false\" exited with status 1" in p.stderr, p.stderr)
    p = zurin("fetch", "--key", w.key + ".pub", "--mirror", n.url, "--on-failure",
              "no-such-program-here", w.sig, expect=2)
    check("no such program" in p.stderr, p.stderr)


def case_dry_run(w):
    """fetch --dry-run says what it would fetch (deltas or the full file,
    from which mirror, how many bytes) and changes nothing: no lock, no
    staging, no state, SIG as it was."""
    f = w.fault()
    forget_state(w)
    lock = w.sig + ".lock"
    if os.path.exists(lock):
        os.unlink(lock)
    rows = [
        # (name, SIG before, method, files)
        ("behind by one", VERSIONS[-2], "deltas", ["zurin-1.3-1.4.zrnd"]),
        ("no SIG", None, "full", ["zurin-1.4.zrnl"]),
        ("current", VERSIONS[-1], None, []),
    ]
    for name, start, method, files in rows:
        if start is None:
            if os.path.exists(w.sig):
                os.unlink(w.sig)
        else:
            w.host_at(start)
        before = sha256(w.sig) if os.path.exists(w.sig) else None
        p = w.fetch(f.url, extra=["--dry-run", "--json"])
        got = json.loads(p.stdout)
        check(got["result"] == "dry run" and got["method"] == method and got["files"] == files,
              "%s: %s" % (name, got))
        check(got["mirror"] == f.url and (got["bytes"] > 0) == bool(files), "%s: %s" % (name, got))
        after = sha256(w.sig) if os.path.exists(w.sig) else None
        check(before == after, "%s: SIG as it was" % name)
        for left in (lock, w.sig + ".fetch-state", w.staging()):
            check(not os.path.exists(left), "%s: %s not made" % (name, left))
        requested = [r for r in requests(f) if not r.startswith("/index.json")]
        check(requested == [], "%s: nothing but the index asked for: %s" % (name, requested))
    w.host_at(VERSIONS[-2])
    p = w.fetch(f.url, extra=["--dry-run"])
    check("would update from 1.3 to 1.4 with 1 delta" in p.stdout, p.stdout)


def case_config_file(w):
    """fetch --config FILE: the options of a file, one a line (several
    mirrors tried in order, SIG as "sig"); the command line wins; a line
    that names no option, or a value an option refuses, is a usage error
    that names the file and the line."""
    n = w.nginx()
    dead = "http://127.0.0.1:%d" % free_port()
    conf = os.path.join(w.scratch, "fetch.conf")
    with open(conf, "w") as f:
        f.write("# the host's fetch\nmirror = %s\nmirror = %s\nkey = %s.pub\n"
                "retries = 0\nsig = %s\n" % (dead, n.url, w.key, w.sig))
    w.host_at(VERSIONS[-2])
    p = zurin("fetch", "--config", conf)
    w.check_sig(VERSIONS[-1])
    check(dead in p.stderr, "the first mirror was tried: " + p.stderr)
    w.host_at(VERSIONS[-2])
    zurin("fetch", "--config", conf, "--mirror", dead, expect=3)
    w.check_sig(VERSIONS[-2])
    rows = [("bogus = 1\n", "fetch.conf:1: 'bogus' is no option"),
            ("retries = -1\n", "fetch.conf:1: --retries"),
            ("retries = 1\nretries = 2\n", "fetch.conf:2: retries is given twice"),
            ("just words\n", "fetch.conf:1: not a 'name = value' line")]
    for text, said in rows:
        with open(conf, "w") as f:
            f.write(text)
        p = zurin("fetch", "--config", conf, "--mirror", n.url, "--key", w.key + ".pub", w.sig,
                  expect=2)
        check(said in p.stderr, "%r: %s" % (text, p.stderr))
    p = zurin("fetch", "--config", os.path.join(w.scratch, "none.conf"), expect=3)
    check("none.conf" in p.stderr, p.stderr)


def metrics(path):
    """The series of a textfile: {name{labels}: value}."""
    out = {}
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        series, value = line.rsplit(" ", 1)
        out[series] = float(value)
    return out


def case_metrics_file(w):
    """--metrics-file: node_exporter's textfile format, replaced whole each
    run; the last success and the failure counts carry over."""
    n = w.nginx()
    dead = "http://127.0.0.1:%d" % free_port()
    prom = os.path.join(w.scratch, "zurin.prom")
    label = 'sig="%s"' % w.sig
    w.host_at(VERSIONS[-2])
    w.fetch(n.url, extra=["--metrics-file", prom])
    m = metrics(prom)
    check(m["zurin_fetch_last_run_success{%s}" % label] == 1, m)
    check(m["zurin_fetch_last_run_bytes{%s}" % label] > 0, m)
    check(m['zurin_fetch_database_version{%s,version="1.4"}' % label] == VERSIONS[-1], m)
    success = m["zurin_fetch_last_success_timestamp_seconds{%s}" % label]
    check(abs(success - time.time()) < 60, m)
    for _ in range(2):
        w.fetch(dead, extra=["--metrics-file", prom], expect=3)
    m = metrics(prom)
    check(m["zurin_fetch_last_run_success{%s}" % label] == 0, m)
    check(m["zurin_fetch_last_success_timestamp_seconds{%s}" % label] == success, m)
    check(m['zurin_fetch_failures_total{%s,reason="error"}' % label] == 2, m)
    check(m['zurin_fetch_failures_total{%s,reason="refused"}' % label] == 0, m)
    check(oct(os.stat(prom).st_mode & 0o777) == "0o644", "readable by the collector")
    check([n for n in os.listdir(w.scratch) if n.startswith(".zurin.prom")] == [],
          "no temporary left beside it")
    w.fetch(n.url, extra=["--metrics-file", prom, "--dry-run"])
    check(metrics(prom) == m, "a dry run writes nothing")


def case_endless_data(w):
    """A body that never ends is cut off at the size the signed index gives
    (16 MiB for the index itself): the run goes on to the next mirror, or to
    the full file, and a fetch with nowhere else to go refuses the mirror
    without filling the disk or the memory."""
    rows = [
        # (name, first mirror's endless paths, good second mirror, exit status, method)
        ("endless index, next mirror", "index.json", True, 0, "deltas"),
        ("endless delta, next mirror", ".zrnd", True, 0, "deltas"),
        ("endless delta, full file", ".zrnd", False, 0, "full"),
        ("endless full file, nowhere else", ".zrnl", False, 1, None),
    ]
    good = w.nginx()
    for name, endless, second, status, method in rows:
        fresh = method is None
        if fresh:
            if os.path.exists(w.sig):
                os.remove(w.sig)
        else:
            w.host_at(VERSIONS[-2])
        bad = w.fault("--endless", endless)
        mirrors = [bad.url] + ([good.url] if second else [])
        started = time.time()
        p = w.fetch(*mirrors, expect=status, extra=["--json", "--quiet"])
        check(time.time() - started < 60, "%s: ends (%.0f s)" % (name, time.time() - started))
        got = json.loads(p.stdout)
        if status == 0:
            w.check_sig(VERSIONS[-1])
            check(got["method"] == method, "%s: %s, wanted %s" % (name, got["method"], method))
        else:
            check(not os.path.exists(w.sig), "%s: no SIG made from a cut-off file" % name)
            check("larger than the signed index says" in p.stderr,
                  "%s: says why: %s" % (name, p.stderr))
        staged = sum(os.path.getsize(os.path.join(d, f))
                     for d, _, fs in os.walk(w.host) for f in fs)
        check(staged < 4 << 20, "%s: %d bytes left in the host folder" % (name, staged))
        w.check_clean()


def case_expired_index(w):
    """An index past its signed expiry is refused, also when the server
    answers 304 to the conditional request; publishing again (without a new
    version) renews it."""
    shutil.rmtree(w.mirror)
    os.makedirs(w.mirror)
    for v in VERSIONS[:2]:
        w.publish(v, extra=["--valid-for", "3s"])
    frozen = w.fault("--not-modified")
    w.host_at(VERSIONS[0])
    w.fetch(frozen.url)  # no state yet: an unconditional request, accepted
    w.check_sig(VERSIONS[1])
    time.sleep(4)
    rows = [
        ("behind 304", frozen, "not modified"),
        ("served whole", w.nginx(), "expired at"),
    ]
    for name, server, text in rows:
        p = w.fetch(server.url, expect=1)
        check("expired at" in p.stderr and "frozen" in p.stderr, "%s: %s" % (name, p.stderr))
        check(text in p.stderr, "%s: %s" % (name, p.stderr))
        w.check_sig(VERSIONS[1])
    w.publish(None)  # signed again, valid for the default 7 days
    w.fetch(rows[1][1].url)
    zurin("publish", "--key", w.key + ".key", "--valid-for", "7x", w.mirror, expect=2)


def case_key_rotation(w):
    """Several --key: any may sign. A planned rotation: the mirror is signed
    by NEW with a statement signed by OLD; a host that trusts only OLD follows
    it once, keeps it in its state, and from then on refuses an index signed
    by OLD alone."""
    new = os.path.join(w.scratch, "new")
    other = os.path.join(w.scratch, "other")
    zurin("keygen", "-o", new, "--unencrypted", "-q")
    zurin("keygen", "-o", other, "--unencrypted", "-q")
    n = w.nginx()
    w.host_at(VERSIONS[-2])
    # Any listed key may sign.
    w.fetch(n.url, extra=["--key", other + ".pub"])
    w.check_sig(VERSIONS[-1])
    # The rotation, published with the old key.
    w.files[word(1, 5)] = w.write_build(word(1, 5), signature_file(ZURIN, word(1, 5), 5))
    p = zurin("publish", "--key", w.key + ".key", "--rotate-to", new + ".key", w.mirror,
              w.files[word(1, 5)])
    check("trust handed from key" in p.stdout, p.stdout)
    p = w.fetch(n.url)  # trusts the old key only
    w.check_sig(word(1, 5))
    check("handed trust" in p.stderr, p.stderr)
    state = json.load(open(w.sig + ".fetch-state"))
    check(len(state["rotations"]) == 1, "kept in the state: %s" % state)
    # Later publishes use the new key; the host follows without the statement.
    w.files[word(1, 6)] = w.write_build(word(1, 6), signature_file(ZURIN, word(1, 6), 6))
    w.publish(word(1, 6), key=new)
    w.publish(word(1, 7) if False else None, key=w.key, expect=1)  # the old key no longer signs
    w.fetch(n.url)
    w.check_sig(word(1, 6))
    # An index signed by the old key alone, newer and well formed, is refused.
    evil = os.path.join(w.scratch, "evil")
    os.makedirs(evil)
    os.chmod(evil, 0o755)
    w.files[word(1, 9)] = w.write_build(word(1, 9), signature_file(ZURIN, word(1, 9), 9))
    zurin("publish", "-q", "--key", w.key + ".key", evil, w.files[word(1, 9)])
    e = Nginx(w.scratch, evil)
    w.servers.append(e)
    p = w.fetch(e.url, expect=1)
    check("retired" in p.stderr, p.stderr)
    w.check_sig(word(1, 6))
    # A compromised key: the host is given the new key by other means, and
    # what the old key signed is refused, statements included.
    p = w.fetch(e.url, expect=1, key=new)
    check("retired" in p.stderr, p.stderr)
    w.fetch(n.url, key=new)
    w.check_sig(word(1, 6))
    # A run given the old key again, after runs given only the new one: the
    # old key stays retired.
    p = w.fetch(e.url, expect=1)
    check("retired" in p.stderr, p.stderr)
    state = json.load(open(w.sig + ".fetch-state"))
    check(len(state["rotations"]) == 1, "the rotation stays in the state: %s" % state)


def case_retired_key_within_one_run(w):
    """Mirror A hands trust to a new key and is then refused as expired;
    mirror B serves an index signed by the old key alone: B is refused in
    the same run, and the rotation is kept although the run failed."""
    new = os.path.join(w.scratch, "new")
    zurin("keygen", "-o", new, "--unencrypted", "-q")
    evil = os.path.join(w.scratch, "evil")
    os.makedirs(evil)
    os.chmod(evil, 0o755)
    zurin("publish", "-q", "--key", w.key + ".key", evil, w.files[VERSIONS[-1]])
    zurin("publish", "-q", "--key", w.key + ".key", "--rotate-to", new + ".key",
          "--valid-for", "1s", w.mirror)
    time.sleep(2)
    a, b = w.nginx(), Nginx(w.scratch, evil)
    w.servers.append(b)
    w.host_at(VERSIONS[-2])
    p = w.fetch(a.url, b.url, expect=1)
    check("expired" in p.stderr and "retired" in p.stderr, p.stderr)
    w.check_sig(VERSIONS[-2])
    state = json.load(open(w.sig + ".fetch-state"))
    check(len(state["rotations"]) == 1, "the rotation is kept: %s" % state)


def forget_state(w):
    if os.path.exists(w.sig + ".fetch-state"):
        os.unlink(w.sig + ".fetch-state")


def case_keys_and_expiry_limits(w):
    """publish signs at most 366 days and refuses to rotate to a retired key;
    fetch refuses an index without an expiry unless --allow-no-expiry, and
    one that expires more than 366 days ahead; --new-root signs a mirror
    whose old key is lost, with no statement."""
    n = w.nginx()
    before = open(os.path.join(w.mirror, "index.json"), "rb").read()
    for too_long in ("367d", "99999999999d"):
        p = zurin("publish", "--key", w.key + ".key", "--valid-for", too_long, w.mirror,
                  expect=2)
        check("at most 366d" in p.stderr, p.stderr)
    check(open(os.path.join(w.mirror, "index.json"), "rb").read() == before, "nothing written")
    zurin("publish", "-q", "--key", w.key + ".key", "--valid-for", "366d", w.mirror)
    w.host_at(VERSIONS[-2])
    w.fetch(n.url)
    w.check_sig(VERSIONS[-1])
    # Indexes no publish makes, signed with the mirror's key.
    for name, expires, reason in (("no expiry", None, "has no expiry"),
                                  ("far ahead", "2099-01-01T00:00:00Z", "more than 366 days")):
        index = json.loads(before)
        index.pop("expires", None)
        if expires:
            index["expires"] = expires
        text = json.dumps(index)
        open(os.path.join(w.mirror, "index.json"), "w").write(text)
        subprocess.run(["minisign", "-S", "-s", w.key + ".key", "-m",
                        os.path.join(w.mirror, "index.json"), "-x",
                        os.path.join(w.mirror, "index.json.minisig")],
                       check=True, capture_output=True, input=b"")
        forget_state(w)
        p = w.fetch(n.url, expect=1)
        check(reason in p.stderr, "%s: %s" % (name, p.stderr))
    p = w.fetch(n.url, extra=["--allow-no-expiry"], expect=1)  # the far one still refused
    # Rotating to a key that an earlier rotation retired strands the hosts.
    new = os.path.join(w.scratch, "new")
    zurin("keygen", "-o", new, "--unencrypted", "-q")
    zurin("publish", "-q", "--key", w.key + ".key", "--new-root", w.mirror)
    zurin("publish", "-q", "--key", w.key + ".key", "--rotate-to", new + ".key", w.mirror)
    p = zurin("publish", "--key", new + ".key", "--rotate-to", w.key + ".key", w.mirror,
              expect=1)
    check("retired by an earlier rotation" in p.stderr, p.stderr)
    # The new key is stolen: --new-root signs the mirror with a third key,
    # which hosts are given by other means, and its deltas stay.
    third = os.path.join(w.scratch, "third")
    zurin("keygen", "-o", third, "--unencrypted", "-q")
    zurin("publish", "--key", third + ".key", w.mirror, expect=1)  # not its index
    zurin("publish", "-q", "--key", third + ".key", "--new-root", w.mirror)
    forget_state(w)
    w.host_at(VERSIONS[-2])
    p = w.fetch(n.url, key=third)
    w.check_sig(VERSIONS[-1])
    check("delta" in p.stdout, p.stdout)


# --- no host left worse off ------------------------------------------------

def case_host_file_kept(w):
    """SIG keeps its owner, group and mode across fetch and update, and a SIG
    that is a symbolic link stays one, its target replaced in its folder."""
    root = os.geteuid() == 0
    n = w.nginx()
    target_dir = os.path.join(w.scratch, "real")
    os.makedirs(target_dir)
    target = os.path.join(target_dir, "signatures.zrnl")
    delta_dir = os.path.join(w.scratch, "deltas")
    os.makedirs(delta_dir)
    shutil.copy(os.path.join(w.mirror, "zurin-1.3-1.4.zrnd"), delta_dir)
    rows = [
        # (name, start, owner, group, mode, a link, how)
        ("fetch, deltas", VERSIONS[-2], 65534, 1, 0o600, False, "fetch"),
        ("fetch, full file", None, 2, 65534, 0o640, False, "fetch"),
        ("fetch through a link", VERSIONS[-2], 65534, 1, 0o604, True, "fetch"),
        ("update", VERSIONS[-2], 65534, 1, 0o600, False, "update"),
        ("update through a link", VERSIONS[-2], 1, 65534, 0o640, True, "update"),
    ]
    for name, start, owner, group, mode, link, how in rows:
        for f in (w.sig, w.sig + ".fetch-state", target):
            if os.path.lexists(f):
                os.unlink(f)
        path = target if link else w.sig
        if start is None:
            shutil.copy(w.files[VERSIONS[0]], path)
            with open(path, "r+b") as f:
                f.write(b"XXXX")  # not a signature file: replaced by the full one
        else:
            shutil.copy(w.files[start], path)
        if link:
            os.symlink(target, w.sig)
        if not root:
            owner, group = os.geteuid(), os.getegid()
        os.chown(path, owner, group)
        os.chmod(path, mode)
        if how == "fetch":
            w.fetch(n.url)
        else:
            zurin("update", w.sig, delta_dir, "zurin-1.3-1.4.zrnd")
        check(os.path.islink(w.sig) == link, "%s: a link stays a link" % name)
        st = os.stat(path)
        check(sha256(path) == w.sha(VERSIONS[-1]), "%s: the new version" % name)
        check((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (owner, group, mode),
              "%s: owner, group and mode kept: %d:%d %o" %
              (name, st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)))
        check(not [x for x in os.listdir(delta_dir) if x != "zurin-1.3-1.4.zrnd"],
              "%s: no temporary file left in DIR" % name)


def case_planted_links(w):
    """Whatever another user plants at SIG's staging path or at SIG, fetch
    touches nothing outside what it owns: a staging path that is a link, a
    file or another user's folder is refused and the files behind it stay; a
    SIG that links to anything but a database is refused and left as it is;
    as root, a SIG folder that others can write is refused."""
    root = os.geteuid() == 0
    n = w.nginx()
    victim = os.path.join(w.scratch, "victim")
    text = os.path.join(w.scratch, "notes.txt")

    def plant_staging_link():
        os.makedirs(victim)
        open(os.path.join(victim, "precious"), "w").write("keep me")
        os.symlink(victim, w.staging())

    def plant_staging_file():
        open(w.staging(), "w").write("keep me")

    def plant_foreign_staging():
        os.makedirs(w.staging())
        open(os.path.join(w.staging(), "precious"), "w").write("keep me")
        os.chown(w.staging(), 65534, 65534)

    def plant_sig_link():
        open(text, "w").write("keep me")
        os.unlink(w.sig)
        os.symlink(text, w.sig)

    def group_writable_folder():
        os.chmod(w.host, 0o775)

    def foreign_folder():
        os.chown(w.host, 65534, 65534)

    rows = [
        # (name, plant, as root only, what stderr says, the file that must stay)
        ("staging is a link", plant_staging_link, False, "is a symbolic link",
         lambda: os.path.join(victim, "precious")),
        ("staging is a file", plant_staging_file, False, "is not a folder", w.staging),
        ("staging is another user's", plant_foreign_staging, True, "belongs to user 65534",
         lambda: os.path.join(w.staging(), "precious")),
        ("SIG links to a text file", plant_sig_link, False, "which is not a signature database",
         lambda: text),
        ("SIG's folder is group-writable", group_writable_folder, True,
         "can be written by group", lambda: w.sig),
        ("SIG's folder is another user's", foreign_folder, True,
         "belongs to user 65534, who does not own the database", lambda: w.sig),
    ]
    for name, plant, needs_root, reason, kept in rows:
        if needs_root and not root:
            continue
        for path in (w.staging(), victim, text):
            if os.path.islink(path) or os.path.isfile(path):
                os.unlink(path)
            elif os.path.isdir(path):
                shutil.rmtree(path)
        if os.path.islink(w.sig):
            os.unlink(w.sig)
        os.chmod(w.host, 0o755)
        os.chown(w.host, os.geteuid(), os.getegid())
        w.host_at(VERSIONS[-2])
        plant()
        before = open(kept(), "rb").read()
        p = w.fetch(n.url, expect=3)
        check(reason in p.stderr, "%s: %s" % (name, p.stderr))
        check(open(kept(), "rb").read() == before, "%s: %s left as it was" % (name, kept()))
        if not os.path.islink(w.sig):
            check(sha256(w.sig) == w.sha(VERSIONS[-2]), "%s: SIG left as it was" % name)
    os.chmod(w.host, 0o755)
    os.chown(w.host, os.geteuid(), os.getegid())


def case_writes_that_fail(w):
    """No failed write leaves a host worse off: under ulimit -f each command
    says why and leaves no partial file, and what it would have replaced is
    as it was (OUT of zurin patch, the pair of keygen --force, SIG)."""
    with open(ZURIN, "rb") as f:
        if b"ThreadSanitizer" in f.read():
            raise Skip("the ThreadSanitizer runtime writes a file before main, which ulimit -f "
                       "stops; the dev and asan builds run this case")
    n = w.nginx()
    out_dir = os.path.join(w.scratch, "out")
    os.makedirs(out_dir)
    old_out = os.path.join(out_dir, "patched.zrnl")
    open(old_out, "wb").write(b"the old OUT\n")
    shutil.copy(w.key + ".key", os.path.join(out_dir, "pair.key"))
    shutil.copy(w.key + ".pub", os.path.join(out_dir, "pair.pub"))
    pair = {x: open(os.path.join(out_dir, "pair" + x), "rb").read() for x in (".key", ".pub")}
    w.host_at(VERSIONS[0])
    rows = [
        # (name, arguments, file size limit, files that must stay as they were)
        ("patch over an existing OUT",
         ["patch", w.files[VERSIONS[-2]], os.path.join(w.mirror, "zurin-1.3-1.4.zrnd"), old_out],
         4096, {old_out: b"the old OUT\n"}),
        ("keygen --force", ["keygen", "--force", "--unencrypted", "-o",
                            os.path.join(out_dir, "pair")], 0,
         {os.path.join(out_dir, "pair" + x): pair[x] for x in pair}),
        # A fresh host: the full file is larger than the limit.
        ("fetch, full file", ["fetch", "--key", w.key + ".pub", "--mirror", n.url, "-q", w.sig],
         20000, {}),
        # The delta fits under the limit, the patched file does not.
        ("fetch, deltas", ["fetch", "--key", w.key + ".pub", "--mirror", n.url, "-q", w.sig],
         20000, {w.sig: open(w.files[VERSIONS[-2]], "rb").read()}),
    ]
    for name, args, limit, unchanged in rows:
        if name == "fetch, full file":
            os.unlink(w.sig)
        if name == "fetch, deltas":
            w.host_at(VERSIONS[-2])
        before = set(os.listdir(out_dir)) | set(os.listdir(w.host))
        p = zurin(*args, expect=3, file_limit=limit)
        check("file too large" in p.stderr, "%s: says why: %s" % (name, p.stderr))
        for path, data in unchanged.items():
            check(open(path, "rb").read() == data, "%s: %s is as it was" % (name, path))
        after = set(os.listdir(out_dir)) | set(os.listdir(w.host))
        check(after <= before | {"signatures.zrnl.lock", ".signatures.zrnl.staging"},
              "%s: no partial file: %s" % (name, sorted(after - before)))
        staging = w.staging()
        check(not os.path.isdir(staging) or not os.listdir(staging),
              "%s: nothing left in staging: %s" % (name, os.listdir(staging) if os.path.isdir(staging) else ""))


def case_full_file_system(w):
    """A fetch into a small file system checks the free space against the
    signed sizes before it downloads anything, and says so with the folder."""
    w.host_at(VERSIONS[0])
    n = w.nginx()
    small = os.path.join(w.scratch, "small")
    os.makedirs(small)
    script = ("mount -t tmpfs -o size=64k,mode=0755 tmpfs %(d)s || exit 77; "
              "%(z)s fetch --key %(k)s --mirror %(u)s %(d)s/sig.zrnl; echo status=$?; "
              "ls -A %(d)s") % {"d": small, "z": ZURIN, "k": w.key + ".pub", "u": n.url}
    if shutil.which("unshare") is None:
        raise Skip("unshare(1) is not installed")
    p = subprocess.run(["unshare", "--mount", "sh", "-c", script], capture_output=True, text=True,
                       timeout=120)
    if p.returncode == 77 or "status=" not in p.stdout:
        raise Skip("a tmpfs cannot be mounted here: " + p.stderr.strip())
    check("status=3" in p.stdout, p.stdout + p.stderr)
    check("no space left on device" in p.stderr and small in p.stderr, p.stderr)
    left = p.stdout.split("status=3", 1)[1].split()
    check(set(left) <= {"sig.zrnl.lock", "sig.zrnl.fetch-state"}, "nothing downloaded: %s" % left)
    check("/zurin-1.4.zrnl" not in requests(n), "no download was started")


def case_owed_hook(w):
    """A hook that failed is owed: the next fetch runs it, also when SIG is
    current, and only once it succeeded is it no longer owed."""
    w.host_at(VERSIONS[-2])
    n = w.nginx()
    marker = os.path.join(w.scratch, "hook-ran")
    rows = [
        # (name, --exec, status, the hook ran)
        ("a failing hook after the update", "false", 3, False),
        ("owed: runs when SIG is current", "touch " + marker, 0, True),
        ("paid: not run again", "touch " + marker, 0, False),
    ]
    for name, command, status, ran in rows:
        if os.path.exists(marker):
            os.unlink(marker)
        p = w.fetch(n.url, extra=["--exec", command], expect=status)
        check(os.path.exists(marker) == ran, "%s: the hook %s" % (name, "ran" if ran else "did not run"))
        if status:
            check("the next fetch runs it again" in p.stderr, p.stderr)
        w.check_sig(VERSIONS[-1])


def case_publish_grace(w):
    """publish --keep N removes a file only once no index current within
    --grace names it: a host that holds the replaced index from a cache
    still finds its files; past the grace the next publish removes them."""
    saved = {x: open(os.path.join(w.mirror, x), "rb").read() for x in ("index.json", "index.json.minisig")}
    w.files[word(2, 0)] = w.write_build(word(2, 0), signature_file(ZURIN, word(2, 0), 20))
    zurin("publish", "-q", "--key", w.key + ".key", "--keep", "1", w.mirror, w.files[word(2, 0)])
    # A cache that still serves the index before, and the mirror's files.
    cache = os.path.join(w.scratch, "cache")
    os.makedirs(cache)
    for name in os.listdir(w.mirror):
        os.symlink(os.path.join(w.mirror, name), os.path.join(cache, name))
    for name, data in saved.items():
        os.unlink(os.path.join(cache, name))
        open(os.path.join(cache, name), "wb").write(data)
    f = FaultServer(w.scratch, cache)
    w.servers.append(f)
    w.host_at(VERSIONS[-2])
    w.fetch(f.url)
    w.check_sig(VERSIONS[-1])
    check("/zurin-1.3-1.4.zrnd" in requests(f), "the delta of the replaced index is still there")
    w.files[word(2, 1)] = w.write_build(word(2, 1), signature_file(ZURIN, word(2, 1), 21))
    zurin("publish", "-q", "--key", w.key + ".key", "--keep", "1", "--grace", "0s", w.mirror,
          w.files[word(2, 1)])
    left = sorted(x for x in os.listdir(w.mirror) if x.startswith("zurin-"))
    check(left == ["zurin-2.1.zrnl"], "past the grace only the kept version stays: %s" % left)


# --- the order of syncs and renames ----------------------------------------

def case_delta_path_is_durable(w):
    """fetch on the delta path, as on the full-file path, syncs the patched
    file before it renames it onto SIG, and syncs SIG's folder after."""
    if shutil.which("strace") is None:
        raise Skip("strace is not installed")
    n = w.nginx()
    for start, what in ((VERSIONS[-2], "deltas"), (None, "full")):
        if start is None:
            os.unlink(w.sig)
        else:
            w.host_at(start)
        trace = os.path.join(w.scratch, "trace-" + what)
        p = subprocess.run(["strace", "-f", "-y", "-qq", "-o", trace, "-e",
                            "trace=fsync,fdatasync,rename,renameat,renameat2", ZURIN, "fetch",
                            "--key", w.key + ".pub", "--mirror", n.url, "-q", w.sig],
                           capture_output=True, text=True, timeout=120)
        if p.returncode != 0 and "ptrace" in p.stderr:
            raise Skip("strace cannot trace here: " + p.stderr.strip())
        check(p.returncode == 0, p.stderr)
        w.check_sig(VERSIONS[-1])
        lines = [l.split(None, 1)[1] for l in open(trace).read().splitlines() if "= 0" in l]
        sig = os.path.realpath(w.sig)
        onto = [i for i, l in enumerate(lines) if l.startswith("rename") and '"%s"' % w.sig in l]
        check(len(onto) == 1, "%s: one rename onto SIG: %s" % (what, lines))
        # The staging folder is reached through fetch's descriptor of it
        # (/proc/self/fd/N/...), which strace's -y resolves in the fsync.
        moved = os.path.basename(lines[onto[0]].split('"')[1])
        synced = [i for i, l in enumerate(lines[:onto[0]])
                  if l.startswith(("fsync", "fdatasync")) and "/%s>" % moved in l]
        check(synced, "%s: %s synced before it is renamed onto SIG: %s" % (what, moved, lines))
        folder = [l for l in lines[onto[0] + 1:] if l.startswith("fsync") and
                  "<%s>" % os.path.dirname(sig) in l]
        check(folder, "%s: SIG's folder synced after the rename: %s" % (what, lines))


# --- minisign interop ------------------------------------------------------

def minisign(*args, passphrase=None):
    if passphrase is None:
        return subprocess.run(["minisign", *args], capture_output=True, text=True, timeout=60)
    # minisign reads a passphrase only from a terminal: feed it through script(1)'s
    # pty, a line at a time after the prompt has had time to appear.
    cmd = " ".join("'%s'" % a for a in ["minisign", *args])
    feeder = "sleep 0.7; printf '%s\\n'; sleep 0.7; printf '%s\\n'; sleep 6" % (passphrase, passphrase)
    return subprocess.run("(%s) | script -qec \"%s\" /dev/null" % (feeder, cmd), shell=True,
                          capture_output=True, text=True, timeout=90)


def case_interop_minisign(w):
    if shutil.which("minisign") is None or shutil.which("script") is None:
        raise Skip("minisign or script(1) is not installed")
    n = w.nginx()
    index = os.path.join(w.mirror, "index.json")
    # zurin's signature verifies with minisign.
    r = minisign("-Vm", index, "-p", w.key + ".pub")
    check(r.returncode == 0, "minisign -V on zurin's index: " + r.stdout + r.stderr)
    # Index signatures made by minisign with zurin's key verify in zurin: the
    # prehashed form and the legacy one.
    for legacy in (False, True):
        r = minisign("-S", *(["-l"] if legacy else []), "-s", w.key + ".key", "-m", index)
        check(r.returncode == 0, "minisign -S with zurin's key: " + r.stderr)
        w.host_at(VERSIONS[-2])
        os.unlink(w.sig + ".fetch-state") if os.path.exists(w.sig + ".fetch-state") else None
        w.fetch(n.url)
        w.check_sig(VERSIONS[-1])
    # A key pair made by minisign publishes and fetches.
    mkey = os.path.join(w.scratch, "mkey")
    r = minisign("-G", "-W", "-p", mkey + ".pub", "-s", mkey + ".key")
    check(r.returncode == 0, r.stderr)
    mirror2 = os.path.join(w.scratch, "mirror2")
    os.makedirs(mirror2)
    zurin("publish", "-q", "--key", mkey + ".key", mirror2, w.files[VERSIONS[0]])
    r = minisign("-Vm", os.path.join(mirror2, "index.json"), "-p", mkey + ".pub")
    check(r.returncode == 0, r.stderr)
    # Encrypted keys, both ways: zurin's opens in minisign, minisign's in zurin.
    ekey = os.path.join(w.scratch, "ekey")
    zurin("keygen", "-o", ekey, "-q", stdin="correct horse\n")
    check(open(ekey + ".key").readline().startswith("untrusted comment:"), "key file")
    target = os.path.join(w.scratch, "note.txt")
    open(target, "w").write("signed\n")
    r = minisign("-S", "-s", ekey + ".key", "-m", target, passphrase="correct horse")
    r = minisign("-Vm", target, "-p", ekey + ".pub")
    check(r.returncode == 0, "minisign signs with zurin's encrypted key: " + r.stdout + r.stderr)
    mekey = os.path.join(w.scratch, "mekey")
    r = minisign("-G", "-p", mekey + ".pub", "-s", mekey + ".key", passphrase="battery staple")
    check(os.path.exists(mekey + ".key"), "minisign made an encrypted key: " + r.stdout)
    mirror3 = os.path.join(w.scratch, "mirror3")
    os.makedirs(mirror3)
    p = zurin("publish", "--key", mekey + ".key", mirror3, w.files[VERSIONS[0]], stdin="wrong\n",
              expect=3)
    check("wrong passphrase" in p.stderr and "wrong" not in p.stderr.replace("wrong passphrase", ""),
          "a wrong passphrase is refused and not echoed: " + p.stderr)
    zurin("publish", "-q", "--key", mekey + ".key", mirror3, w.files[VERSIONS[0]],
          stdin="battery staple\n")
    r = minisign("-Vm", os.path.join(mirror3, "index.json"), "-p", mekey + ".pub")
    check(r.returncode == 0, r.stderr)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global ZURIN
    ZURIN = os.path.abspath(sys.argv[1])
    name = sys.argv[2]
    if name == "list":
        print("\n".join(CASES))
        return 0
    for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(var, None)
    if NGINX is None:
        print("SKIP: nginx is not installed (scripts/install-deps.sh installs nginx-light)")
        return 77
    scratch = tempfile.mkdtemp(prefix="zurin-mirror-")
    w = None
    try:
        w = World(scratch, publish=name not in ("older_than_kept_deltas", "full_cheaper_than_chain"))
        CASES[name](w)
        print("ok", name)
        return 0
    except Fail as e:
        print("FAIL %s: %s" % (name, e))
        return 1
    except Skip as e:
        print("SKIP %s: %s" % (name, e))
        return 77
    finally:
        if w:
            w.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
