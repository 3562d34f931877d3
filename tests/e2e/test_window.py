"""The Linux program's window and lifecycle, driven as a user would."""

import os
import sys
import time

import harness
from harness import Program, Results, VirtualDisplay, wait_until

program = os.path.abspath(sys.argv[1])
results = Results("window")
runtime = harness.private_runtime_dir()
env = {"XDG_RUNTIME_DIR": runtime}

with VirtualDisplay() as display:
    started = time.monotonic()
    first = Program(display, harness.with_own_lock([program]), env)
    window = display.wait_for_window()
    results.check("the window 'Korvane Installer' appears", window,
                  f"after {time.monotonic() - started:.2f} s")
    if not window:
        print(first.output())
        first.stop()
        results.finish()

    x, y, w, h = display.geometry(window)
    results.check("the client area is 500 x 350", (w, h) == (500, 350), f"{w} x {h}")
    # A new X11 window's first position is taken for its frame's, before the
    # window manager has said how wide the frame is: the client area lands at
    # the centred position plus the frame's left and top edges.
    screen_w, screen_h = display.size
    left, _, top, _ = display.frame_extents(window)
    results.check("the window is centred on the screen",
                  abs(x - left - (screen_w - w) // 2) <= 1 and abs(y - top - (screen_h - h) // 2) <= 1,
                  f"client at ({x}, {y}), frame edges left {left} top {top}")

    # Motif hints: functions (flag 0x1) without resize (0x2), minimise (0x8)
    # or maximise (0x10); decorations (flag 0x2) without those buttons either.
    hints = display.property(window, "_MOTIF_WM_HINTS")
    values = [int(v, 16) for v in hints.split("=")[1].split(",")] if "=" in hints else []
    functions_ok = len(values) >= 3 and values[0] & 0x1 and not values[1] & (0x2 | 0x8 | 0x10)
    decorations_ok = len(values) >= 3 and values[0] & 0x2 and not values[2] & (0x4 | 0x20 | 0x40)
    results.check("no resize, minimise or maximise in the window's hints",
                  functions_ok and decorations_ok, hints)

    display.drag_frame_corner(window, 150, 120)
    results.check("dragging the frame's corner does not resize the window",
                  display.geometry(window)[2:] == (500, 350), str(display.geometry(window)))

    before = display.client_image(window)
    second = Program(display, harness.beside(first, [program]), env)
    code = second.wait(10)
    results.check("a second start exits with code 0 at once", code == 0, f"exit code {code}")
    results.check("the second start shows no window", not wait_until(lambda: len(display.find_windows()) != 1, 0.5),
                  f"{len(display.find_windows())} windows")
    results.check("the first instance keeps running", first.running())
    results.check("the first window is unchanged",
                  display.geometry(window) == (x, y, w, h) and display.client_image(window).size == before.size)

    display.key(window, "alt+F4")
    code = first.wait(10)
    results.check("alt+F4 ends the program with exit code 0", code == 0, f"exit code {code}")
    results.check("no window is left", not wait_until(lambda: display.find_windows(), 0.5))
    if code != 0:
        print(first.output())
    first.stop()

harness.remove_tree(runtime)


# A session's autostart can start the program before its window manager is
# up, when the window manager's atoms don't exist yet. Closing must still ask
# the program (which then ends cleanly and removes its music file) rather
# than make the window manager kill it. Both on a display that keeps its
# atoms and on one that resets, forgetting them, whenever its last client
# leaves (the default of Xorg and Xvfb), with the program its only client.
WM_ATOMS = ["WM_PROTOCOLS", "WM_DELETE_WINDOW"]


def started_before_window_manager(early, resets):
    runtime = harness.private_runtime_dir()
    try:
        with VirtualDisplay(window_manager=False, resets=resets) as display:
            run_before_window_manager(early, resets, display, runtime)
    finally:
        harness.remove_tree(runtime)


def run_before_window_manager(early, resets, display, runtime):
    music = os.path.join(runtime, "tempAudioFile.mp3")
    missing = display.missing_atoms(WM_ATOMS)
    results.check(f"{early}: the fresh display has no window-manager atoms yet", missing == WM_ATOMS,
                  f"missing {missing}")
    if resets and not results.check(f"{early}: no client is connected before the program starts",
                                    wait_until(lambda: not display.clients(), 10),
                                    f"clients {display.clients()}"):
        return
    app = Program(display, harness.with_own_lock([program]), {"XDG_RUNTIME_DIR": runtime})

    def own_connections():
        return [c for c in display.connections() if c[0] == app.proc.pid]
    try:
        if resets:
            # Nothing may connect to the display before the program holds
            # the connection that its window is made through, its second:
            # a client of ours there would keep the server from resetting.
            connected = wait_until(lambda: len(own_connections()) >= 2 or not app.running(), 20)
            made = display.connections()
            first = next((i for i, c in enumerate(made) if c[0] == app.proc.pid), len(made))
            others = [c for c in made[first:] if c[0] != app.proc.pid]
            if not results.check(f"{early}: the program is the display's only client as it starts",
                                 connected and len(own_connections()) >= 2 and not others,
                                 f"the program's connections {own_connections()}, others {others}"):
                return
        window = display.wait_for_window()
        if not results.check(f"{early}: the window appears", window):
            return
        if resets:
            # Closed before its window's own connection was open, the
            # connection that made the atoms would have let the server reset
            # (unless the server happened to take the new one first).
            results.check(f"{early}: the program's first connection is still open once its window is up",
                          own_connections()[0][1], f"the program's connections {own_connections()}")
        protocols = display.property(window, "WM_PROTOCOLS")
        results.check(f"{early}: the window asks to be told of a close (WM_DELETE_WINDOW)",
                      "WM_DELETE_WINDOW" in protocols, protocols)
        results.check(f"{early}: the music was extracted while the program ran", os.path.isfile(music))
        display.start_window_manager()
        framed = wait_until(lambda: "=" in display.property(window, "_NET_FRAME_EXTENTS"), 10)
        results.check(f"{early}: the window manager takes the window over", framed)
        pressed = display.key(window, "alt+F4")
        code = app.wait(10) if pressed else None
        results.check(f"{early}: alt+F4 ends the program with exit code 0", code == 0, f"exit code {code}")
        left = sorted(name for name in os.listdir(runtime) if "tempAudioFile" in name)
        results.check(f"{early}: closing leaves no music file behind", not left, ", ".join(left))
        if code != 0:
            print(app.output())
    finally:
        app.stop()


started_before_window_manager("started before the window manager", resets=False)
started_before_window_manager("started before the window manager, on a display that resets", resets=True)

results.finish()
