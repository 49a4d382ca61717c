#!/usr/bin/env python3
"""Reads the grabs of latency_screen_probe.sh and the trace of bench_latency_wine, and gives,
per bottle, when a dark pixel first showed in the upper balloon on the screen after the post.
A grab shows the screen at some moment between its two stamps, so the first character came
after the start of the last grab without ink and before the end of the first grab with ink;
the midpoint is taken, and the bounds' width is reported too."""
import os
import sys

BALLOON = (4, 5, 190, 31)  # inside the 240 x 80 grab


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at) + 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    pixels = data[at:]
    if maxval > 255:  # two bytes a sample, the high one first
        pixels = pixels[0::2]
    return width, height, pixels


def has_ink(path):
    """True when the grab shows the viewer (the upper balloon's black border whole, its inside
    mostly light) with a dark pixel inside that balloon. When the viewer is parked, the grab
    shows whatever lies under it (the main window's text, or the black desktop)."""
    width, height, pixels = read_ppm(path)

    def dark(x, y):
        i = (y * width + x) * 3
        return pixels[i] < 80 and pixels[i + 1] < 80 and pixels[i + 2] < 80

    border_top, border_left, border_right, border_bottom = 3, 3, 193, 33
    if width <= border_right or height <= border_bottom:
        return False
    if not all(dark(x, border_top) for x in range(border_left, border_right + 1)):
        return False
    if not all(dark(border_left, y) and dark(border_right, y) for y in range(border_top, border_bottom + 1)):
        return False
    left, top, right, bottom = BALLOON
    # A viewer that follows the main window hides when it parks, and the grab then shows the
    # black desktop, border and all: the balloon itself is light.
    light = sum(1 for y in range(top, min(bottom, height)) for x in range(left, min(right, width))
                if all(c > 200 for c in pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]))
    if light * 2 < (right - left) * (bottom - top):
        return False
    for y in range(top, min(bottom, height)):
        row = pixels[(y * width) * 3:(y * width + width) * 3]
        for x in range(left, min(right, width)):
            r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
            if r < 80 and g < 80 and b < 80:
                return True
    return False


def percentile(values, p):
    values = sorted(values)
    i = int(p * (len(values) - 1) + 0.5)
    return values[min(i, len(values) - 1)]


def main():
    trace, folder = sys.argv[1], sys.argv[2]
    bottles = []
    for line in open(trace):
        f = line.split()
        bottles.append({k: float(v) for k, v in zip(f[1::2], f[2::2])})
    frames = []
    for name in os.listdir(folder):
        start, end = name[:-4].split('_')
        frames.append((int(start) / 1e6, int(end) / 1e6, os.path.join(folder, name)))
    frames.sort()
    gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
    print('probe: %d grabs, one every %.0f ms (p50), %.0f ms (p99)' %
          (len(frames), percentile(gaps, 0.5), percentile(gaps, 0.99)))
    screen, bench, widths, missed = [], [], [], 0
    for i, b in enumerate(bottles):
        next_post = bottles[i + 1]['posted'] if i + 1 < len(bottles) else float('inf')
        previous_start = None
        found = None
        for start, end, path in frames:
            if start < b['posted']:
                continue
            if start >= next_post:
                break
            if has_ink(path):
                found = (previous_start if previous_start is not None else b['posted'], end)
                break
            previous_start = start
        if not found:
            missed += 1
            continue
        seen = (found[0] + found[1]) / 2
        screen.append(seen - b['posted'])
        bench.append(b['character'] - b['posted'])
        widths.append(found[1] - found[0])
    if not screen:
        print('probe: no bottle showed ink on the screen')
        return 1
    diff = [s - c for s, c in zip(screen, bench)]
    print('screen, posted to the first dark pixel in the balloon: p50 %.0f ms, p99 %.0f ms over %d bottles'
          ' (%d not seen)' % (percentile(screen, 0.5), percentile(screen, 0.99), len(screen), missed))
    print('benchmark, same bottles: p50 %.0f ms, p99 %.0f ms' % (percentile(bench, 0.5), percentile(bench, 0.99)))
    print('screen minus benchmark per bottle: p50 %.0f ms, best %.0f ms, worst %.0f ms; grab bounds %.0f ms wide (p50)' %
          (percentile(diff, 0.5), min(diff), max(diff), percentile(widths, 0.5)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
