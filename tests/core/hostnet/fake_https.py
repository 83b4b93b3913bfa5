#!/usr/bin/python3
"""Fake HTTPS server for the host-networking tests.

Makes a throw-away certificate authority and a server certificate for the
given names (openssl), listens on the given addresses, answers GET requests
from a routes file that is read again for every request, and records each
request as one JSON line in the journal.

Routes file: {"<host><path>": {"status": 200, "body": "...", "delay": 0.5,
"prefix": "SRS", "size": 4096, "hang": true, "headers": {...}}}. "prefix"/"size" build a body
of `size` bytes starting with `prefix`. Unknown routes answer 404.
"""
import argparse
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer


def make_pki(directory, names):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
        "-subj", "/CN=Ravu Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + names[0])
    with open(os.path.join(directory, "ext.cnf"), "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + n for n in names) + "\n")
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "ext.cnf")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        host = (self.headers.get("Host") or "").split(":")[0]
        path = self.path.split("?")[0]
        with self.server.journal_lock, open(self.server.journal, "a") as j:
            j.write(json.dumps({"host": host, "path": self.path,
                                "accept": self.headers.get("Accept")}) + "\n")
        with open(self.server.routes) as f:
            route = json.load(f).get(host + path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        if route.get("hang"):
            time.sleep(60)
            return
        time.sleep(route.get("delay", 0))
        if "size" in route:
            prefix = route.get("prefix", "").encode()
            body = prefix + b"x" * (route["size"] - len(prefix))
        else:
            body = route.get("body", "").encode()
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def server_bind(self):
        # HTTPServer would look its own name up (getfqdn): no DNS here.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so an idle
        # client cannot hold up the others.
        request.settimeout(20)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--name", action="append", required=True)
    parser.add_argument("--listen", action="append", required=True)
    args = parser.parse_args()
    make_pki(args.dir, args.name)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.dir, "server.crt"), os.path.join(args.dir, "server.key"))
    routes = os.path.join(args.dir, "routes.json")
    if not os.path.exists(routes):
        with open(routes, "w") as f:
            f.write("{}")
    lock = threading.Lock()
    for listen in args.listen:
        address, port = listen.rsplit(":", 1)
        server = Server((address, int(port)), Handler)
        server.context = context
        server.routes = routes
        server.journal = os.path.join(args.dir, "journal.jsonl")
        server.journal_lock = lock
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    sys.stdin.read()  # ends when the test closes our input


main()
