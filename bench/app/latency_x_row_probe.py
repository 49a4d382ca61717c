#!/usr/bin/env python3
"""Watches the top rows of Drifmar's log list on the X display, for bench_latency_wine: the
pixels the X server holds, which is what a user sees (the program's own paint reaches them when
Wine flushes the window). Every millisecond or so it reads the list's rows (their place comes
from the "list" lines of log_row_probe_wine's file) and writes "xrow MS" when a new row has
come in on top: the band's old lines show again lower down, pushed down by a whole row ("xrow
BEFORE AFTER", the clock just before and after the first read that showed it so). A row
that only changes its look (an unread row drawn plain) moves nothing and is not counted.
When ROWS_FILE.shot appears (the row probe's moment for a screenshot), the next new row seen
is followed at once by a read of the whole screen, into OUT.shot.
Usage: latency_x_row_probe.py ROWS_FILE STOP_FILE OUT"""
import ctypes
import os
import sys
import time


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


BAND = 64             # pixel lines of the list read each time, from the top of its rows
ROW_LINES = (8, 40)   # a new row pushes the band down by this many lines at least, at most
STABLE_KEPT = 6       # the bands a new one is compared with
Z_PIXMAP = 2


def list_place(path):
    place = None
    try:
        for line in open(path):
            f = line.split()
            if f and f[0] == 'list':
                place = tuple(int(v) for v in f[2:6])
    except OSError:
        pass
    return place


def pushed_down(old, new):
    """True when the new band is the old one pushed down by a row (its top lines are new)."""
    for shift in range(ROW_LINES[0], ROW_LINES[1] + 1):
        if new[shift:] == old[:len(old) - shift] and new[:shift] != old[:shift]:
            return True
    return False


def grab_screen(x, display, root, path):
    """The whole screen as raw BGRA bytes in PATH (its size in PATH.size, "WIDTH HEIGHT"), and
    the clock before and after the read in PATH.time: the first new row seen after the row
    probe counted its shot's rows, for a look at what the screen showed then."""
    width, height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
    before = time.time()
    image = x.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
    after = time.time()
    if not image:
        return False
    i = image.contents
    with open(path, 'wb') as f:
        for n in range(i.height):
            f.write(ctypes.string_at(i.data + n * i.bytes_per_line, i.width * 4))
    x.XFree(ctypes.c_void_p(i.data))
    x.XFree(image)
    with open(path + '.size', 'w') as f:
        f.write('%d %d\n' % (width, height))
    with open(path + '.time', 'w') as f:
        f.write('%.1f %.1f\n' % (before * 1000, after * 1000))
    return True


def main():
    rows_file, stop_file, out_path = sys.argv[1:4]
    x = ctypes.cdll.LoadLibrary('libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        print('latency_x_row_probe: no X display')
        return 1
    root = x.XDefaultRootWindow(display)
    out = open(out_path, 'w')
    place, looks, checked = None, 0, 0.0
    stable, candidate, seen, first = [], None, 0, (0.0, 0.0)
    shot_taken = False
    while not os.path.exists(stop_file):
        now = time.time()
        if place is None or now - checked > 1:
            checked = now
            place = list_place(rows_file) or place
        if place is None:
            time.sleep(0.01)
            continue
        left, top, right, bottom = place
        width, height = right - left, min(BAND, bottom - top)
        if width <= 0 or height <= ROW_LINES[1]:
            time.sleep(0.01)
            continue
        before = time.time()
        image = x.XGetImage(display, root, left, top, width, height, 0xFFFFFFFF, Z_PIXMAP)
        if not image:
            time.sleep(0.01)
            continue
        got = time.time()
        i = image.contents
        data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
        band = [data[n * i.bytes_per_line:(n + 1) * i.bytes_per_line] for n in range(i.height)]
        x.XFree(ctypes.c_void_p(i.data))
        x.XFree(image)
        looks += 1
        # A paint reaches the display in pieces (the rows' background, then their texts): a
        # band counts once two reads in a row show it, and it is compared with the last few
        # such (a piece may stay long enough to count too).
        if band == candidate:
            seen += 1
            if seen == 2:
                if band not in stable and any(pushed_down(old, band) for old in stable):
                    # First read between these two clock readings: the row came before `first[1]`.
                    out.write('xrow %.1f %.1f\n' % (first[0] * 1000, first[1] * 1000))
                    out.flush()
                    if not shot_taken and os.path.exists(rows_file + '.shot'):
                        shot_taken = grab_screen(x, display, root, out_path + '.shot')
                stable = (stable + [band])[-STABLE_KEPT:]
        else:
            candidate, seen, first = band, 1, (before, got)
        time.sleep(0.0005)
    out.write('looks %d\n' % looks)
    out.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
