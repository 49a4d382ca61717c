#!/usr/bin/env python3
"""Reads the lines of log_row_probe_wine (the log list's row count and the viewer's place, seen
from another process) and the trace of bench_latency_wine, and gives, per bottle, the time from
its post to the first new row of the list after it, and to the viewer's first showing on the
screen after it (the viewer shows itself when it takes a bottle). Both are compared with the
benchmark's own times of the log entry and of the take."""
import sys


def percentile(values, p):
    values = sorted(values)
    i = int(p * (len(values) - 1) + 0.5)
    return values[min(i, len(values) - 1)]


def show(what, values):
    if not values:
        print('%s: none seen' % what)
        return
    print('%s: p50 %.0f ms, p99 %.0f ms, best %.0f ms, worst %.0f ms over %d bottles' %
          (what, percentile(values, 0.5), percentile(values, 0.99), min(values), max(values), len(values)))


def main():
    trace, probe = sys.argv[1], sys.argv[2]
    bottles = []
    for line in open(trace):
        f = line.split()
        bottles.append({k: float(v) for k, v in zip(f[1::2], f[2::2])})
    rows, shown = [], []
    last_rows = None
    was_shown = False
    for line in open(probe):
        f = line.split()
        if f[0] == 'row':
            count = int(f[2])
            if last_rows is not None and count > last_rows:
                rows.append(float(f[1]))
            last_rows = count
        elif f[0] == 'viewer':
            on_screen = int(f[2]) >= 0 and f[4] == '1'
            if on_screen and not was_shown:
                shown.append(float(f[1]))
            was_shown = on_screen
    to_row, to_shown, row_vs_log, shown_vs_taken = [], [], [], []
    for b in bottles:
        posted = b['posted']
        r = next((t for t in rows if t >= posted), None)
        if r is not None and r - posted < 5000:
            to_row.append(r - posted)
            row_vs_log.append(r - b['log'])
        v = next((t for t in shown if t >= posted), None)
        if v is not None and v - posted < 5000:
            to_shown.append(v - posted)
            shown_vs_taken.append(v - b['taken'])
    show('outside: posted to a new row in the log list', to_row)
    show('outside: the row seen minus the benchmark\'s log entry', row_vs_log)
    show('outside: posted to the viewer on the screen', to_shown)
    show('outside: the viewer seen minus the benchmark\'s take', shown_vs_taken)


if __name__ == '__main__':
    main()
