#!/usr/bin/env python3
"""Talks to the daemon as the hubs' client library does: for each request
given, it sends the line, then reads until what it has ends in a line end,
and prints that. Usage: hub_client.py HOST PORT REQUEST..."""
import socket
import sys


def ask(connection, request):
    connection.sendall((request + "\n").encode())
    data = b""
    while True:
        chunk = connection.recv(1024)
        data += chunk
        if not chunk or data.endswith(b"\n"):
            return data.decode()


def main():
    host, port, requests = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    with socket.create_connection((host, port), timeout=20) as connection:
        for request in requests:
            sys.stdout.write(ask(connection, request))


if __name__ == "__main__":
    main()
