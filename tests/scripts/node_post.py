#!/usr/bin/env python3
"""Posts one bottle straight to a node of a cluster, past the proxy: takes a new id, opens a
stream on the node, joins the channel and sends the script through the node's HTTP port.
The nodes take a PROXY protocol v2 header first (--proxy-protocol); a LOCAL one, as the
proxy's own checks send, will do. Prints the bottle's MID; exit code 1 with a reason when a
step fails. Every step is bounded in time.

Usage: node_post.py HTTP_PORT STREAM_PORT CHANNEL SCRIPT   (CHANNEL and SCRIPT in UTF-8)
"""
import socket
import sys
import time
import urllib.parse

PROXY_V2_LOCAL = b"\r\n\r\n\x00\r\nQUIT\n" + b"\x20\x00\x00\x00"
TIMEOUT_S = 5


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
    s.sendall(PROXY_V2_LOCAL)
    return s


def bottle2(port, lines):
    block = "".join(line + "\r\n" for line in lines).encode("cp932")
    body = urllib.parse.quote_plus(block, safe="").encode("ascii")
    request = (b"POST /bottle2.cgi HTTP/1.0\r\nHost:localhost\r\n"
               b"Content-Type: application/x-www-form-urlencoded\r\n"
               b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    with connect(port) as s:
        s.sendall(request)
        reply = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            reply += piece
    text = reply.decode("cp932", "replace")
    values = {}
    for line in text.split("\r\n\r\n", 1)[-1].splitlines():
        key, sep, value = line.partition(": ")
        if sep:
            values.setdefault(key, value)
    return values


def fail(why):
    print("node_post: " + why, file=sys.stderr)
    sys.exit(1)


def main():
    http, stream, channel, script = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    luid = bottle2(http, ["Command: getNewId", "Agent: node_post"]).get("NewID")
    if not luid:
        fail("getNewId gave no id")
    with connect(stream) as s:
        s.sendall(b"POST /\r\n\r\n" + luid.encode() + b"\r\n")
        # The stream is known to the cluster once the node has written it: bounded retries.
        deadline = time.monotonic() + TIMEOUT_S
        while True:
            joined = bottle2(http, ["Command: setChannels", "Agent: node_post", "LUID: " + luid, "Num: 1",
                                    "Ch1: " + channel])
            if joined.get("Result") == "OK":
                break
            if time.monotonic() > deadline:
                fail("setChannels never answered OK: %r" % joined)
            time.sleep(0.1)
        sent = bottle2(http, ["Command: sendBroadcast", "Agent: node_post", "LUID: " + luid,
                              "Channel: " + channel, "Talk: " + script])
        if sent.get("Result") != "OK":
            fail("sendBroadcast was refused: %r" % sent)
        print(sent.get("MID", ""))


if __name__ == "__main__":
    main()
