#!/usr/bin/env python3
"""An HTTP server for what nginx will not do on request: failing, stalling and
cutting transfers short. Serves the files of --root, with Range support.

  --fail N       answer 500 to the first N requests of every path
  --stall        accept requests and never answer
  --no-range     ignore Range headers and always send the whole file
  --truncate     send only half of every file's first full response, then
                 close the connection (later requests are served whole, and
                 Range requests are honoured)
  --trickle N    send every body N bytes a second
  --missing S    answer 404 for every path that contains S
  --garble S     flip a byte in the middle of every file whose path contains S
  --endless S    answer every path that contains S with a body that never
                 ends (no Content-Length; bytes until the client hangs up)
  --not-modified answer 304 to every request that carries If-None-Match or
                 If-Modified-Since, whatever the files hold (a frozen mirror
                 or cache)

It writes its port to --port-file once it listens and logs one line per
request ("GET /path range=... status") to --log.
"""
import argparse
import email.utils
import http.server
import os
import socketserver
import threading
import time

args = None
counts = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):  # quiet on stderr
        pass

    def record(self, status):
        with lock, open(args.log, "a") as f:
            f.write("GET %s range=%s %d\n" % (self.path, self.headers.get("Range", "-"), status))

    def do_GET(self):
        with lock:
            n = counts.get(self.path, 0)
            counts[self.path] = n + 1
        if args.stall:
            self.record(0)
            time.sleep(3600)
            return
        if args.not_modified and (self.headers.get("If-None-Match") or
                                  self.headers.get("If-Modified-Since")):
            self.record(304)
            self.send_response(304)
            self.end_headers()
            return
        if n < args.fail:
            self.record(500)
            body = b"injected failure\n"
            self.send_response(500)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        path = os.path.join(args.root, self.path.lstrip("/").split("?")[0])
        if "/.." in self.path or not os.path.isfile(path) or \
                any(m in self.path for m in args.missing):
            self.record(404)
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if any(e in self.path for e in args.endless):
            self.record(200)
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b"\0" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:  # the client gave up: what the case wants
                pass
            return
        data = open(path, "rb").read()
        if any(g in self.path for g in args.garble) and data:
            data = bytearray(data)
            data[len(data) // 2] ^= 0xFF
            data = bytes(data)
        start = 0
        rng = self.headers.get("Range")
        if args.no_range:
            rng = None
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            if start >= len(data):
                self.record(416)
                self.send_response(416)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            self.record(206)
        else:
            self.send_response(200)
            self.record(200)
        part = data[start:]
        self.send_header("Content-Length", str(len(part)))
        self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(path), usegmt=True))
        self.end_headers()
        if args.truncate and n == args.fail and start == 0 and len(part) > 1000:
            self.wfile.write(part[: len(part) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if args.trickle:
            for i in range(0, len(part), args.trickle):
                self.wfile.write(part[i:i + args.trickle])
                self.wfile.flush()
                time.sleep(1)
            return
        self.wfile.write(part)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up mid-transfer is what the tests provoke


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--fail", type=int, default=0)
    p.add_argument("--stall", action="store_true")
    p.add_argument("--truncate", action="store_true")
    p.add_argument("--no-range", action="store_true")
    p.add_argument("--trickle", type=int, default=0)
    p.add_argument("--missing", action="append", default=[])
    p.add_argument("--garble", action="append", default=[])
    p.add_argument("--endless", action="append", default=[])
    p.add_argument("--not-modified", action="store_true")
    args = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
