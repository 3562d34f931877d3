"""The Windows program under Wine, driven as a user would: its window, the
single-instance rule, a close request, and a window that keeps repainting.

    test_program.py KorvaneInstaller.exe
"""

import os
import sys
import time

from wineprefix import WinePrefix  # first: it makes the e2e harness importable

import harness
from harness import Results, VirtualDisplay, wait_until

# The Agree button fades in over about 4 s; this is where it sits in the
# client area (x, y, width, height).
AGREE_BUTTON = (200, 310, 100, 33)


program = os.path.abspath(sys.argv[1])
results = Results("wine")
artifacts = harness.artifacts_dir("wine")

with VirtualDisplay() as display, WinePrefix(display) as wine:
    started = time.monotonic()
    first = wine.start(program)
    window = display.wait_for_window(timeout=60)
    shown_after = time.monotonic() - started
    results.check("the window 'Korvane Installer' appears", window, f"after {shown_after:.2f} s")
    if not window:
        print(first.output())
        first.stop()
        results.finish()

    x, y, w, h = display.geometry(window)
    results.check("the client area is 500 x 350", (w, h) == (500, 350), f"{w} x {h}")

    # A window that painted only once still shows the Agree button as it was
    # in its first frame; one that keeps repainting shows it fading in.
    bx, by, bw, bh = AGREE_BUTTON
    early = display.wait_for_first_frame(window, timeout=30)
    results.check("the window is painted", early)
    if early:
        early.save(os.path.join(artifacts, "first-frame.png"))
        late, seen = display.wait_for_client_image(
            window, lambda image: harness.pixel_difference(early, image, (bx, by, bx + bw, by + bh)) > bw * bh // 20,
            harness.AGREE_SECONDS + 5)
        late.save(os.path.join(artifacts, "agree-fading-in.png"))
        results.check("the window keeps repainting: the Agree button fades in", seen,
                      f"{harness.pixel_difference(early, late, (bx, by, bx + bw, by + bh))} of {bw * bh} pixels "
                      f"changed since the first frame")

    second = wine.start(program)
    code = second.wait(30)
    results.check("a second start exits with code 0", code == 0, f"exit code {code}")
    # xdotool's search can miss windows while others come and go, so poll
    # for the one window rather than trusting a single search.
    windows = wait_until(lambda: len(display.find_windows()) == 1, 2.0)
    results.check("the second start shows no window", windows, f"{len(display.find_windows())} windows")
    if code != 0:
        print(second.output())
    second.stop()
    results.check("the first instance keeps running", first.running())

    # Alt+F4 asks the window itself to close, as its title-bar button does.
    # `wine taskkill` is no substitute: it sends WM_CLOSE to every top-level
    # window of the process, JUCE's hidden message window included, which
    # default handling destroys; the quit request posted to it can then be
    # lost, and the program hung in about one run in six.
    display.key(window, "alt+F4")
    code = first.wait(30)
    results.check("a close request (Alt+F4) ends the program with exit code 0", code == 0, f"exit code {code}")
    results.check("no window is left", not wait_until(lambda: display.find_windows(), 1.0))
    if code != 0:
        print(first.output())
    first.stop()

results.finish()
