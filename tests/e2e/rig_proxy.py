#!/usr/bin/env python3
"""A TCP proxy between ttyterm and a rigctld that can be told to misbehave.

Usage: rig_proxy.py LISTEN_PORT UPSTREAM_PORT MODE_FILE

The first word of MODE_FILE, read for every chunk a client sends, says what happens to it:
  pass     forwarded to rigctld, and its answers back (also when the file is missing)
  silent   swallowed: the connection stays up and nothing ever answers
  garbage  answered at once with bytes that are no rigctld answer
"ready" is printed once the listening port is bound.
"""
import os
import select
import socket
import sys


def mode(path):
    try:
        with open(path) as f:
            return (f.read().split() or ["pass"])[0]
    except OSError:
        return "pass"


def main():
    listen_port, upstream_port, mode_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(8)
    print("ready", flush=True)
    other = {}      # each socket -> the socket at the other end, or None
    clients = set()  # the sockets ttyterm connected
    while True:
        ready, _, _ = select.select([server] + list(other), [], [])
        for s in ready:
            if s is server:
                client, _ = server.accept()
                clients.add(client)
                try:
                    up = socket.create_connection(("127.0.0.1", upstream_port), timeout=2)
                    up.settimeout(None)
                    other[client], other[up] = up, client
                except OSError:
                    other[client] = None
                continue
            if s not in other:
                continue
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            peer = other.get(s)
            if not data:
                for x in (s, peer):
                    if x is not None and x in other:
                        del other[x]
                        clients.discard(x)
                        x.close()
                continue
            m = mode(mode_file)
            if s in clients:
                if m == "silent":
                    continue
                if m == "garbage":
                    s.sendall(os.urandom(24).replace(b"\n", b"x") + b"\nRPRT zz\n")
                    continue
            elif m != "pass":
                continue  # an answer that comes too late is not passed on
            if peer is not None:
                peer.sendall(data)


if __name__ == "__main__":
    main()
