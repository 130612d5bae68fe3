#!/usr/bin/env python3
"""paint_window.py WINDOW X,Y,W,H RRGGBB

Fills a rectangle of the X window WINDOW (an id, as xdotool prints it) with
a colour from a connection of its own, as another program drawing over it
would: the window's owner sees no event, so the paint stays until the owner
draws there again. Needs a TrueColor visual of 24 bits or more."""
import ctypes
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    window = int(sys.argv[1], 0)
    x, y, w, h = (int(v) for v in sys.argv[2].split(","))
    colour = int(sys.argv[3], 16)
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCreateGC.restype = ctypes.c_void_p
    xlib.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
    xlib.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint]
    xlib.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("paint_window.py: cannot open the X display")
    gc = xlib.XCreateGC(display, window, 0, None)
    xlib.XSetForeground(display, gc, colour)
    xlib.XFillRectangle(display, window, gc, x, y, w, h)
    xlib.XFreeGC(display, gc)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)


if __name__ == "__main__":
    main()
