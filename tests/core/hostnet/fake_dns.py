#!/usr/bin/python3
"""UDP DNS responders for the resolver probes.

Each argument is ADDRESS:BEHAVIOUR, served on port 53 of that address:
answer (a reply with the query's id), servfail (the same with rcode 2),
silent (never replies), wrong_id, short (an 11-byte datagram),
delay<S> (answers after S seconds). Every query is journalled as
"ADDRESS LENGTH HEX" to the file named by the first argument.
"""
import socket
import sys
import threading
import time


def serve(address, behaviour, journal, lock):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 53))
    ready.release()
    while True:
        query, peer = sock.recvfrom(2048)
        with lock, open(journal, "a") as j:
            j.write("%s %d %s\n" % (address, len(query), query.hex()))
        if behaviour == "silent":
            continue
        if behaviour.startswith("delay"):
            time.sleep(float(behaviour[5:]))
        reply = bytearray(query[:2]) + bytes([0x81, 0x80]) + query[4:]
        if behaviour == "servfail":
            reply[3] = 0x82
        if behaviour == "wrong_id":
            reply[0] ^= 0xFF
        if behaviour == "short":
            reply = reply[:11]
        sock.sendto(bytes(reply), peer)


journal = sys.argv[1]
specs = [a.rsplit(":", 1) for a in sys.argv[2:]]
ready = threading.Semaphore(0)
lock = threading.Lock()
for address, behaviour in specs:
    threading.Thread(target=serve, args=(address, behaviour, journal, lock), daemon=True).start()
for _ in specs:
    ready.acquire()
print("ready", flush=True)
sys.stdin.read()
