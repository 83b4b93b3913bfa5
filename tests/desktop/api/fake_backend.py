#!/usr/bin/python3
"""A stand-in for the service's backend over real HTTPS.

Usage: fake_backend.py DIR NAME=ADDRESS...

Makes a certificate authority and server certificates in DIR with openssl,
listens on each ADDRESS (an ephemeral port each) and prints one JSON line
{"event": "ready", "ports": {NAME: PORT}, "ca": PATH}.

Every request received is printed as a JSON line with "event": "request"
before it is answered. Commands arrive as JSON lines on standard input and
are acknowledged with {"event": "ack", "n": N}:
  {"n": N, "cmd": "route", "listener": NAME or "*", "path": P, "response": R}
  {"n": N, "cmd": "mode", "listener": NAME, "mode": "tls"|"stall"|"down"|"up",
   "cert": "good"|"wrong"|"expired"}
R holds: status, body, body_b64, headers (object), gzip, size (a body of
that many "a"), delay_head, delay_body, reset, cut, location, no_length (no
Content-Length: the body ends when the connection closes).
"""

import base64
import gzip
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

HOSTS = ["www.test.invalid", "api.test.invalid", "evil.test.invalid"]

out_lock = threading.Lock()
routes = {}
routes_lock = threading.Lock()


def emit(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certs(d):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "2",
            "-subj", "/CN=Fake Backend Test CA")
    names = {
        "good": ",".join(f"DNS:{h}" for h in HOSTS) + ",IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4",
        "wrong": "DNS:other.test.invalid",
        "expired": ",".join(f"DNS:{h}" for h in HOSTS),
    }
    for kind, san in names.items():
        openssl("req", *ec, "-keyout", f"{d}/{kind}.key", "-out", f"{d}/{kind}.csr", "-subj", f"/CN={kind}")
        with open(f"{d}/{kind}.ext", "w") as f:
            f.write(f"subjectAltName={san}\n")
        openssl("x509", "-req", "-in", f"{d}/{kind}.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
                "-CAcreateserial", "-out", f"{d}/{kind}.pem", "-days", "-1" if kind == "expired" else "2",
                "-extfile", f"{d}/{kind}.ext")
    contexts = {}
    for kind in names:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(f"{d}/{kind}.pem", f"{d}/{kind}.key")
        ctx.set_alpn_protocols(["http/1.1"])
        contexts[kind] = ctx
    return contexts


def find_route(listener, path):
    bare = path.split("?", 1)[0]
    with routes_lock:
        for key in ((listener, path), ("*", path), (listener, bare), ("*", bare)):
            if key in routes:
                return routes[key]
    return {"status": 404, "body": "no route"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        emit({
            "event": "request",
            "listener": self.server.listener_name,
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
            "peer_port": self.client_address[1],
        })
        r = find_route(self.server.listener_name, self.path)
        if r.get("delay_head"):
            time.sleep(r["delay_head"])
        if r.get("reset"):
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return
        if "size" in r:
            payload = b"a" * r["size"]
        elif "body_b64" in r:
            payload = base64.b64decode(r["body_b64"])
        else:
            payload = r.get("body", "").encode("utf-8")
        headers = dict(r.get("headers", {}))
        if r.get("gzip"):
            payload = gzip.compress(payload)
            headers["Content-Encoding"] = "gzip"
        if r.get("location"):
            headers["Location"] = r["location"]
        self.send_response(r.get("status", 200))
        for k, v in headers.items():
            self.send_header(k, v)
        if r.get("no_length"):
            self.close_connection = True
        else:
            declared = len(payload) + (100 if r.get("cut") else 0)
            self.send_header("Content-Length", str(declared))
        self.end_headers()
        if r.get("delay_body"):
            half = len(payload) // 2
            self.wfile.write(payload[:half])
            self.wfile.flush()
            time.sleep(r["delay_body"])
            payload = payload[half:]
        self.wfile.write(payload)
        self.wfile.flush()
        if r.get("cut") or r.get("no_length"):
            self.close_connection = True

    do_GET = answer
    do_POST = answer


class Listener:
    def __init__(self, name, address, contexts):
        self.name = name
        self.address = address
        self.contexts = contexts
        self.mode = "tls"
        self.cert = "good"
        self.port = 0
        self.sock = None
        self.up()

    def up(self):
        if self.sock:
            return
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.address, self.port))
        s.listen(64)
        self.port = s.getsockname()[1]
        self.sock = s
        threading.Thread(target=self.accept_loop, args=(s,), daemon=True).start()

    def down(self):
        s, self.sock = self.sock, None
        if s:
            # Wakes the blocked accept() and stops listening at once.
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def accept_loop(self, s):
        while True:
            try:
                conn, peer = s.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn, peer), daemon=True).start()

    def serve(self, conn, peer):
        if self.mode == "stall":
            # Accept the connection but never start the handshake.
            conn.settimeout(30)
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            conn.close()
            return
        try:
            tls = self.contexts[self.cert].wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            conn.close()
            return
        server = type("S", (), {"listener_name": self.name})()
        try:
            Handler(tls, peer, server)
        except (ssl.SSLError, OSError, ValueError):
            pass
        try:
            tls.close()
        except OSError:
            pass


def main():
    d = sys.argv[1]
    contexts = make_certs(d)
    listeners = {}
    for arg in sys.argv[2:]:
        name, address = arg.split("=", 1)
        listeners[name] = Listener(name, address, contexts)
    emit({"event": "ready", "ports": {n: l.port for n, l in listeners.items()}, "ca": f"{d}/ca.pem"})
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        c = json.loads(line)
        if c["cmd"] == "route":
            with routes_lock:
                routes[(c.get("listener", "*"), c["path"])] = c["response"]
        elif c["cmd"] == "mode":
            l = listeners[c["listener"]]
            mode = c.get("mode", "tls")
            if mode == "down":
                l.down()
            elif mode == "up":
                l.up()
                l.mode = "tls"
            else:
                l.mode = mode
            if "cert" in c:
                l.cert = c["cert"]
        elif c["cmd"] == "clear":
            with routes_lock:
                routes.clear()
        emit({"event": "ack", "n": c.get("n", 0)})
    os._exit(0)


if __name__ == "__main__":
    main()
