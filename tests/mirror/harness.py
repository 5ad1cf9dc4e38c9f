"""What the mirror tests share: signature files to publish, the zurin program,
and the servers the tests start (nginx on a free loopback port with its own
configuration, prefix, pid and logs; the fault server). Every server is
stopped by the pid this harness started, never by name."""
import hashlib
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NGINX = shutil.which("nginx", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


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


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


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


class Nginx:
    """nginx serving `root` on a free loopback port; `rate` limits every
    transfer (bytes per second) to make downloads take time."""

    def __init__(self, scratch, root, rate=None):
        self.dir = os.path.join(scratch, "nginx-%d" % random.getrandbits(24))
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.port = free_port()
        self.access_log = os.path.join(self.dir, "access.log")
        limit = "limit_rate %d;" % rate if rate else ""
        t = os.path.join(self.dir, "tmp")
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""
daemon off;
worker_processes 1;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log;
events { worker_connections 64; }
http {
  log_format zurin '$request $status $body_bytes_sent range=$http_range';
  access_log %(dir)s/access.log zurin;
  client_body_temp_path %(t)s/body; proxy_temp_path %(t)s/proxy;
  fastcgi_temp_path %(t)s/fastcgi; uwsgi_temp_path %(t)s/uwsgi; scgi_temp_path %(t)s/scgi;
  types { application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%(port)d;
    root %(root)s;
    location / { %(limit)s add_header Cache-Control "public, max-age=31536000, immutable"; }
    location ~ ^/index\\.json(\\.minisig)?$ { add_header Cache-Control "max-age=60"; }
  }
}
""" % {"dir": self.dir, "t": t, "port": self.port, "root": root, "limit": limit})
        self.proc = subprocess.Popen(
            [NGINX, "-p", self.dir, "-c", conf, "-e", os.path.join(self.dir, "error.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.proc, "nginx")
        self.url = "http://127.0.0.1:%d" % self.port

    def log(self):
        with open(self.access_log) as f:
            return f.read().splitlines()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)  # graceful: the master stops its worker
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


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
