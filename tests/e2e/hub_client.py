#!/usr/bin/env python3
"""Talks to the daemon as the hubs' client libraries do, and prints what they
would take as each answer.

hub_client.py HOST PORT REQUEST...
    One connection: for each request it sends the line, then reads until what
    it has ends in a line end, and prints that.
hub_client.py --per-request HOST PORT REQUEST...
    The pattern of Home Assistant's client library: for each request a new
    connection, send the line, read until what it has ends in a line end,
    close; prints what it read.
hub_client.py --status HOST PORT UNIT...
    Home Assistant at start: each unit's entity asks "getstatus UNIT" on a
    fresh connection, as above, strips the line end and takes the unit as on
    only when the text is exactly "on". Prints "UNIT: 'TEXT' -> on|off".
"""
import socket
import sys

TIMEOUT_SECONDS = 20


def read_until_line_end(connection):
    data = b""
    while True:
        chunk = connection.recv(1024)
        data += chunk
        if not chunk or data.endswith(b"\n"):
            return data.decode()


def ask(connection, request):
    connection.sendall((request + "\n").encode())
    return read_until_line_end(connection)


def ask_alone(host, port, request):
    with socket.create_connection((host, port), timeout=TIMEOUT_SECONDS) as connection:
        return ask(connection, request)


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and args[0].startswith("--") else "--one-connection"
    host, port, words = args[0], int(args[1]), args[2:]
    if mode == "--one-connection":
        with socket.create_connection((host, port), timeout=TIMEOUT_SECONDS) as connection:
            for request in words:
                sys.stdout.write(ask(connection, request))
    elif mode == "--per-request":
        for request in words:
            sys.stdout.write(ask_alone(host, port, request))
    elif mode == "--status":
        for unit in words:
            status = ask_alone(host, port, "getstatus " + unit).rstrip("\r\n")
            print("%s: %r -> %s" % (unit, status, "on" if status == "on" else "off"))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
