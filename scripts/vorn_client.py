#!/usr/bin/env python3
"""Sends one request to a worker socket and prints the reply."""
import socket
import struct
import sys


def read_frame(s):
    header = s.recv(4, socket.MSG_WAITALL)
    if len(header) < 4:
        raise SystemExit("connection closed")
    (n,) = struct.unpack(">I", header)
    return s.recv(n, socket.MSG_WAITALL).decode("utf-8")


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: vorn_client.py <socket-path> '<json request>'")
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    read_frame(s)  # ready banner
    payload = sys.argv[2].encode("utf-8")
    s.sendall(struct.pack(">I", len(payload)) + payload)
    print(read_frame(s))


if __name__ == "__main__":
    main()
