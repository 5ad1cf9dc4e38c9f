"""nginx serving a mirror folder on a free loopback port, for the mirror
tests (tests/mirror) and the fleet benchmark (bench/fleet.py): one harness,
one configuration, with the cache rules the README gives a mirror.

Each request is logged as
  METHOD URI PROTOCOL STATUS BODY_BYTES range=RANGE sent=BYTES_WITH_HEADERS
so that requests()-style readers take the URI as the second field.
"""
import os
import random
import shutil
import signal
import socket
import subprocess
import time

NGINX = shutil.which("nginx", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Nginx:
    """`root` served on 127.0.0.1. `rate` limits every transfer (bytes a
    second) to make downloads take time; `host_paths` serves the mirror
    under /host-N/ too, so that a log tells many hosts' requests apart."""

    def __init__(self, scratch, root, rate=None, workers=1, connections=64, host_paths=False):
        if NGINX is None:
            raise RuntimeError("nginx is missing (Debian package nginx-light)")
        self.dir = os.path.join(scratch, "nginx-%d" % random.getrandbits(24))
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.access_log = os.path.join(self.dir, "access.log")
        self.proc = None
        settings = {"dir": self.dir, "t": os.path.join(self.dir, "tmp"), "root": root,
                    "limit": "limit_rate %d;" % rate if rate else "", "workers": workers,
                    "connections": connections,
                    "rewrite": "rewrite ^/host-[0-9]+(/.*)$ $1 break;" if host_paths else ""}
        # A port found free may be taken before nginx binds it: try again.
        for _ in range(5):
            self.port = free_port()
            conf = os.path.join(self.dir, "nginx.conf")
            with open(conf, "w") as f:
                f.write(CONFIG % dict(settings, port=self.port))
            self.proc = subprocess.Popen(
                [NGINX, "-p", self.dir, "-c", conf, "-e", os.path.join(self.dir, "error.log")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._listening():
                self.url = "http://127.0.0.1:%d" % self.port
                return
            self.stop()
        raise RuntimeError("nginx did not start; see %s/error.log" % self.dir)

    def _listening(self):
        end = time.monotonic() + 10
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def log(self):
        with open(self.access_log) as f:
            return f.read().splitlines()

    def take_log(self):
        """The requests logged since the last call, as (uri, bytes sent with
        headers), and the log emptied."""
        # nginx logs a request once it has handed the last byte to the
        # socket, which can be after the client has read it and exited.
        size = -1
        while size != os.path.getsize(self.access_log):
            size = os.path.getsize(self.access_log)
            time.sleep(0.3)
        lines = self.log()
        open(self.access_log, "w").close()  # nginx appends (O_APPEND) at the new end
        requests = []
        for line in lines:
            fields = line.split(" ")
            requests.append((fields[1], int(fields[-1][len("sent="):])))
        return requests

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)  # graceful: the master ends its workers
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


CONFIG = """
daemon off;
worker_processes %(workers)d;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log;
events { worker_connections %(connections)d; }
http {
  log_format zurin '$request $status $body_bytes_sent range=$http_range sent=$bytes_sent';
  access_log %(dir)s/access.log zurin;
  sendfile on;
  client_body_temp_path %(t)s/body; proxy_temp_path %(t)s/proxy;
  fastcgi_temp_path %(t)s/fastcgi; uwsgi_temp_path %(t)s/uwsgi; scgi_temp_path %(t)s/scgi;
  types { application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%(port)d;
    root %(root)s;
    %(rewrite)s
    location / { %(limit)s add_header Cache-Control "public, max-age=31536000, immutable"; }
    location ~ ^/index\\.json(\\.minisig)?$ { add_header Cache-Control "max-age=60"; }
  }
}
"""
