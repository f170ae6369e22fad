#!/usr/bin/python3
# What a network namespace's own services see, for the end-to-end tests of
# the page's links: TCP listeners on 127.0.0.1 (ports given as arguments)
# and a DNS server on 127.0.0.1:53, which answers every query with "no such
# name". Each connection is written as "connection PORT", each query as
# "query NAME", to standard output, the moment it comes; "ready" once all
# listen. It quits by itself after two minutes.
import selectors
import socket
import struct
import sys
import time


def query_name(packet):
    names, at = [], 12
    while at < len(packet) and packet[at] != 0:
        length = packet[at]
        names.append(packet[at + 1 : at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    return ".".join(names), at + 5


def main():
    out = sys.stdout
    sel = selectors.DefaultSelector()
    for port in map(int, sys.argv[1:]):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(16)
        sel.register(s, selectors.EVENT_READ, ("tcp", port))
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind(("127.0.0.1", 53))
    sel.register(dns, selectors.EVENT_READ, ("dns", 53))
    out.write("ready\n")
    out.flush()
    end = time.monotonic() + 120
    while time.monotonic() < end:
        for key, _ in sel.select(timeout=1):
            kind, port = key.data
            if kind == "tcp":
                conn, _ = key.fileobj.accept()
                out.write("connection %d\n" % port)
                conn.close()
            else:
                packet, peer = key.fileobj.recvfrom(4096)
                if len(packet) < 12:
                    continue
                name, end_of_question = query_name(packet)
                out.write("query %s\n" % name)
                # The same id and question, flagged as an answer: no such name.
                flags = struct.pack(">H", 0x8183)
                reply = packet[:2] + flags + packet[4:6] + b"\0\0\0\0\0\0" + packet[12:end_of_question]
                key.fileobj.sendto(reply, peer)
            out.flush()


main()
