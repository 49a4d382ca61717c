#!/usr/bin/env python3
"""A client of its own process beside BM_PostToPush: it reads one stream of node 0 through the
run and counts the bottles the benchmark sent, to check what the benchmark counts.

    BENCH_PROBE_DIR=DIR build/bench/bin/bench_server --benchmark_filter=BM_PostToPush/3/1000/1000 &
    bench/server/stream_probe.py DIR

The benchmark writes node 0's ports to DIR/ports, waits for DIR/ready (written here once the
stream is joined to 雑談), and writes the number of bottles answered OK to DIR/acked at the end.
Prints what this stream got: the bottles, the distinct ones, and their post -> push times (the
benchmark's send times are CLOCK_MONOTONIC, as time.monotonic_ns() reads). Every wait is bounded.
"""
import os
import socket
import sys
import time
import urllib.parse

LIMIT_S = 180  # the whole probe


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            sys.exit(f"probe: {path} never appeared within {seconds} s")
        time.sleep(0.05)


def bottle2(port, lines):
    body = urllib.parse.quote_plus(b"".join(l.encode("cp932") + b"\r\n" for l in lines), safe="")
    request = (f"POST /bottle2.cgi HTTP/1.0\r\nHost:localhost\r\n"
               f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {len(body)}\r\n\r\n{body}")
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(request.encode("ascii"))
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    values = {}
    for line in reply.split(b"\r\n\r\n", 1)[-1].split(b"\n"):
        key, _, value = line.partition(b": ")
        values[key.decode("ascii", "replace")] = value.decode("cp932", "replace")
    return values


def main():
    folder = sys.argv[1]
    started = time.monotonic()
    wait_for(os.path.join(folder, "ports"), 120)
    with open(os.path.join(folder, "ports")) as f:
        http, stream = (int(x) for x in f.read().split())
    luid = bottle2(http, ["Command: getNewId", "Agent: probe"])["NewID"]
    s = socket.create_connection(("127.0.0.1", stream), timeout=10)
    s.sendall(f"POST /\r\n\r\n{luid}\r\n".encode("ascii"))
    buffer = b""
    while b"\r\n\r\n" not in buffer:  # the status block
        buffer += s.recv(65536)
    joined = bottle2(http, ["Command: setChannels", "Agent: probe", f"LUID: {luid}", "Num: 1", "Ch1: 雑談"])
    if joined.get("Result") != "OK":
        sys.exit(f"probe: setChannels answered {joined}")
    open(os.path.join(folder, "ready"), "w").close()

    seqs, latencies_ms, acked, acked_at = [], [], None, None
    s.settimeout(0.2)
    acked_path = os.path.join(folder, "acked")
    while time.monotonic() - started < LIMIT_S:
        try:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
        except socket.timeout:
            chunk = b""
        now = time.monotonic_ns()
        buffer += chunk
        *blocks, buffer = buffer.split(b"\r\n\r\n")
        for block in blocks:
            at = block.find(b"Script: bench ")
            if not block.startswith(b"broadcastMessage") or at < 0:
                continue
            seq, sent = block[at + 14:].split(b"\r\n", 1)[0].split(b" ")[:2]
            seqs.append(int(seq))
            latencies_ms.append((now - int(sent)) / 1e6)
        if acked is None and os.path.exists(acked_path):
            with open(acked_path) as f:
                text = f.read().strip()
            if text:
                acked, acked_at = int(text), time.monotonic()
        if acked is not None and (len(seqs) >= acked or time.monotonic() - acked_at > 5):
            break
    latencies_ms.sort()
    pick = lambda q: latencies_ms[min(len(latencies_ms) - 1, int(q * len(latencies_ms)))] if latencies_ms else 0
    print(f"probe: acknowledged {acked}, this stream got {len(seqs)} bottles, {len(set(seqs))} distinct, "
          f"post -> push p50 {pick(0.5):.1f} ms, p99 {pick(0.99):.1f} ms")
    return 0 if acked is not None and len(set(seqs)) == acked == len(seqs) else 1


if __name__ == "__main__":
    sys.exit(main())
