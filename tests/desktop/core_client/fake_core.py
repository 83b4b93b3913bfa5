#!/usr/bin/python3
# Stands in for the core in client tests: records every input line in
# $FAKE_CORE_JOURNAL and answers according to $FAKE_CORE_MODE.
# Mode "tunnel" plays a core that brings tunnels up: "connect" emits the
# state "connecting", replies {"ok": true} and emits "connected"; "traffic"
# answers the JSON in $FAKE_CORE_TRAFFIC; "disconnect" replies, then emits
# "disconnected". Mode "tunnel_mute_disconnect" never answers "disconnect".
import json
import os
import sys
import time

mode = os.environ.get("FAKE_CORE_MODE", "echo")
journal = os.environ.get("FAKE_CORE_JOURNAL")


def out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def record(line):
    if journal:
        with open(journal, "a") as f:
            f.write(line)


env_file = os.environ.get("FAKE_CORE_ENV_FILE")
if env_file:
    # Whole or not at all: tests wait for the file to appear, then read it.
    with open(env_file + ".part", "w") as f:
        json.dump(dict(os.environ), f)
    os.rename(env_file + ".part", env_file)


def state(text):
    out(json.dumps({"event": "state", "msg": "", "state": text}) + "\n")


def answer(req, result):
    out(json.dumps({"id": req["id"], "result": result}) + "\n")


def tunnel_request(req):
    method = req["method"]
    if method == "connect":
        state("connecting")
        answer(req, {"ok": True})
        state("connected")
    elif method == "traffic":
        with open(os.environ["FAKE_CORE_TRAFFIC"]) as f:
            answer(req, json.load(f))
    elif mode != "tunnel_mute_disconnect":
        answer(req, {"ok": True})
        state("disconnected")


if mode == "exit_now":
    record("started\n")
    sys.exit(3)

for line in sys.stdin:
    record(line)
    try:
        req = json.loads(line)
    except ValueError:
        continue
    if mode == "noisy":
        sys.stderr.write("engine said hi   \n\nlast\n")
        sys.stderr.flush()
        out("garbage\n")
        out("  \n")
        out("{\"event\":\"state\"}\n")
        out("{\"event\":\"state\",\"state\":\"connected\",\"msg\":\"x\"}\n")
        out("{\"event\":\"other\"}\n")
        out("{\"event\":\"need_restart\"}\n")
        out("{\"id\":999,\"result\":1}\n")
        out("{\"id\":-1,\"result\":1}\n")
        out("[1,2,3]\n")
        out("{\"id\":%d,\"res" % req["id"])
        time.sleep(0.05)
        out("ult\":\"" + "x" * (4 << 20) + "\"}\n")
        mode = "echo"
        continue
    if mode == "silent":
        continue
    if mode == "die_on_request":
        sys.exit(1)
    if mode.startswith("tunnel") and req.get("method") in ("connect", "traffic", "disconnect"):
        tunnel_request(req)
        continue
    if req.get("method") == "shutdown":
        if mode == "ignore_shutdown":
            continue
        sys.exit(0)
    reply = {"id": req["id"], "result": {"method": req["method"], "params": req.get("params")}}
    if req.get("method") == "both":
        reply["error"] = "bad"
    out("  " + json.dumps(reply) + "  \n")
if mode == "ignore_shutdown":
    time.sleep(60)
