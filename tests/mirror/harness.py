"""What the mirror tests share: signature files to publish, the zurin program,
and the servers the tests start (nginx on a free loopback port with its own
configuration, prefix, pid and logs; the fault server). Every server is
stopped by the pid this harness started, never by name."""
import hashlib
import os
import random
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from nginx_mirror import NGINX, Nginx, free_port  # noqa: E402  (one harness: tests/support)

HERE = os.path.dirname(os.path.abspath(__file__))


def built_file(zurin, source):
    """The signature file `zurin build` makes of a source (bytes)."""
    with tempfile.TemporaryDirectory() as d:
        path, out = os.path.join(d, "db.zsig"), os.path.join(d, "db.zrnl")
        with open(path, "wb") as f:
            f.write(source)
        subprocess.run([zurin, "build", path, "-o", out], check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


def version_line(version):
    return "version %d.%d\n" % (version >> 16, version & 0xFFFF)


def signature_file(zurin, version, seed, apps=1500):
    """A loadable signature file: an application table whose names depend on
    `seed` in a few places, so that neighbouring versions differ a little."""
    rng = random.Random(1234)
    lines = [version_line(version)]
    lines += ["category %d c%d\n" % (c, c) for c in range(1, 7)]
    if seed:
        lines.append("vendor %d v%d\n" % (seed, seed))
    for i in range(apps):
        name = "app-%d-%08x" % (i, rng.getrandbits(32))
        if i % 97 == seed % 97:
            name += "-v%d" % seed
        lines.append("app %d %d %d %s\n" % (1000 + i, i % 7, seed, name))
    return built_file(zurin, "".join(lines).encode())


def random_signature_file(zurin, version, size=40000):
    """A signature file of bytes no delta can reuse: version keys of random
    ids and random bytes."""
    rng = random.Random()
    source = version_line(version)
    for i in rng.sample(range(1, 1 << 32), size // 24):
        source += "version-key %d %s\n" % (i, rng.randbytes(20).hex())
    return built_file(zurin, source.encode())


def word(major, minor):
    return major << 16 | minor


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()




def wait_for_port(port, proc, what, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("%s exited at start (status %s)" % (what, proc.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("%s does not listen on %d" % (what, port))


class FaultServer:
    def __init__(self, scratch, root, *flags):
        self.dir = tempfile.mkdtemp(dir=scratch, prefix="fault-")
        port_file = os.path.join(self.dir, "port")
        self.log_path = os.path.join(self.dir, "requests.log")
        open(self.log_path, "w").close()
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fault_server.py"), "--root", root,
             "--port-file", port_file, "--log", self.log_path] + list(flags))
        end = time.time() + 10
        while not os.path.exists(port_file):
            if time.time() > end or self.proc.poll() is not None:
                raise RuntimeError("fault server did not start")
            time.sleep(0.05)
        self.port = int(open(port_file).read())
        self.url = "http://127.0.0.1:%d" % self.port

    def log(self):
        with open(self.log_path) as f:
            return f.read().splitlines()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
