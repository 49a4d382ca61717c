#!/usr/bin/env python3
"""Reads the lines of log_row_probe_wine (the log list's row count and the viewer's place, seen
from another process) and the trace of bench_latency_wine, and gives, per bottle, the time from
its post to the first new row of the list after it, and to the viewer's first showing on the
screen after it (the viewer shows itself when it takes a bottle). Both are compared with the
benchmark's own times of the log entry and of the take. With the benchmark's stage times in the
trace, each stage of the way is given too, and the probe's own lag (rows it adds to a list of
its own) beside them."""
import sys


def percentile(values, p):
    values = sorted(values)
    i = int(p * (len(values) - 1) + 0.5)
    return values[min(i, len(values) - 1)]


def show(what, values, unit='bottles'):
    if not values:
        print('%s: none seen' % what)
        return
    print('%s: p50 %.0f ms, p99 %.0f ms, best %.0f ms, worst %.0f ms over %d %s' %
          (what, percentile(values, 0.5), percentile(values, 0.99), min(values), max(values), len(values), unit))


def main():
    trace, probe = sys.argv[1], sys.argv[2]
    bottles = []
    for line in open(trace):
        f = line.split()
        bottles.append({k: float(v) for k, v in zip(f[1::2], f[2::2])})
    rows, shown, own = [], [], []
    last_rows = None
    was_shown = False
    for line in open(probe):
        f = line.split()
        if f[0] == 'row':
            count = int(f[2])
            if last_rows is not None and count > last_rows:
                rows.append(float(f[1]))
            last_rows = count
        elif f[0] == 'self':
            own.append(float(f[2]) - float(f[1]))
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
    show('outside: the probe\'s own lag, from a row added to its own list to its loop seeing it', own, 'rows')
    show('outside: posted to a new row in the log list', to_row)
    # The new row on the X display (latency_x_row_probe.py), when its file is given.
    if len(sys.argv) > 3:
        xrows = []
        for line in open(sys.argv[3]):
            f = line.split()
            if f[0] == 'xrow':
                xrows.append((float(f[1]), float(f[2])))
            elif f[0] == 'looks':
                print('X display: %s reads of the list\'s top rows' % f[1])
        # Within half a second of the post (the next bottle comes later): a row whose push the
        # probe missed (a look of it changed in the same reads) is left out and counted.
        to_x, x_vs_paint, missed = [], [], 0
        for b in bottles:
            seen = next((r for r in xrows if r[0] >= b['posted']), None)
            if seen is None or seen[1] - b['posted'] >= 500:
                missed += 1
            else:
                b['xrow'] = seen[1]
                to_x.append(seen[1] - b['posted'])
                if b.get('painted'):
                    x_vs_paint.append(seen[1] - b['painted'])
        show('X display: posted to the new row on the screen', to_x)
        print('X display: %d bottles\' rows not seen within 500 ms' % missed)
        show('X display: the row on the screen minus the end of the list\'s paint', x_vs_paint)
    # The stages of each bottle, from the benchmark's trace and the row probe's sighting.
    steps = [('posted', 'thread', 'the poster thread running'),
             ('thread', 'connected', 'connected to the admin port'),
             ('connected', 'answered', 'the admin port\'s answer (stored and pushed)'),
             ('answered', 'ready', 'the program taking WM_SOCKETREADY'),
             ('ready', 'insert', 'from that message to the list\'s insert'),
             ('insert', 'seen', 'from the insert to the row probe seeing the row'),
             ('insert', 'paint', 'from the insert to the list\'s paint'),
             ('paint', 'painted', 'the paint itself'),
             ('painted', 'xrow', 'from the paint to the row on the X display'),
             ('insert', 'offer', 'from the insert to the offer to the viewer'),
             ('offer', 'offered', 'the offer (the viewer taking the bottle)')]
    for b in bottles:
        r = next((t for t in rows if t >= b['posted']), None)
        if r is not None:
            b['seen'] = r
    for start, end, what in steps:
        values = [b[end] - b[start] for b in bottles if b.get(start) and b.get(end)]
        if values:
            show('stage: ' + what, values)
    show('outside: the row seen minus the benchmark\'s log entry', row_vs_log)
    show('outside: posted to the viewer on the screen', to_shown)
    show('outside: the viewer seen minus the benchmark\'s take', shown_vs_taken)


if __name__ == '__main__':
    main()
