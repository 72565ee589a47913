#!/usr/bin/env python3
"""A printer's socket (AppSocket) for the CUPS benchmark: takes connections one after another
on 127.0.0.1:PORT and appends, for each, "FIRST LAST BYTES" (seconds since the epoch of its
first and last byte, and the count) to FILE.

    socket_listener.py PORT FILE"""
import socket
import sys
import time

port, log = int(sys.argv[1]), sys.argv[2]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(4)
while True:
    connection, _ = server.accept()
    first = last = None
    count = 0
    while True:
        block = connection.recv(1 << 20)
        if not block:
            break
        last = time.time()
        if first is None:
            first = last
        count += len(block)
    connection.close()
    if first is not None:
        with open(log, "a") as out:
            out.write("%.4f %.4f %d\n" % (first, last, count))
