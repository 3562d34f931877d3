"""The Windows program under Wine, driven as a user would: its window, the
single-instance rule, a close request, and a window that keeps repainting.

    test_program.py KorvaneInstaller.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import Program, Results, VirtualDisplay, wait_until  # noqa: E402

# The Agree button fades in over about 4 s; this is where it sits in the
# client area (x, y, width, height).
AGREE_BUTTON = (200, 310, 100, 33)


class WinePrefix:
    """A throwaway Wine prefix with one persistent wineserver, so that each
    start of the program costs a fraction of a second instead of seconds."""

    def __init__(self, display):
        self.display = display
        self.folder = tempfile.mkdtemp(prefix="korvane-wine-")
        self.env = dict(display.env,
                        WINEPREFIX=os.path.join(self.folder, "prefix"),
                        # No Mono or Gecko installer prompts.
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        WINEDEBUG="-all")
        os.makedirs(self.env["WINEPREFIX"])

    def __enter__(self):
        try:
            self.run(["wineserver", "-p"])
            started = time.monotonic()
            code, output = self.run(["wineboot", "--init"], timeout=180)
            if code != 0:
                raise RuntimeError(f"wineboot --init failed with {code}:\n{output}")
            print(f"     (prefix ready after {time.monotonic() - started:.1f} s)", flush=True)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for option in ("-k", "-w"):
            self.run(["wineserver", option], timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, args, timeout=60):
        """Runs a Wine command to its end. Its output goes to a file, not a
        pipe: the server and Wine's services outlive the command and would
        hold a pipe open."""
        with tempfile.TemporaryFile() as log:
            code = subprocess.run(args, env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT, timeout=timeout).returncode
            log.seek(0)
            return code, log.read().decode(errors="replace")

    def start(self, program):
        return Program(self.display, ["wine", program], self.env, cwd=self.folder)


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
    # at the start; one that keeps repainting shows it fading in.
    time.sleep(1.0)
    early = display.client_image(window)
    time.sleep(4.0)
    late = display.client_image(window)
    early.save(os.path.join(artifacts, "after-1s.png"))
    late.save(os.path.join(artifacts, "after-5s.png"))
    bx, by, bw, bh = AGREE_BUTTON
    changed = harness.pixel_difference(early, late, (bx, by, bx + bw, by + bh))
    results.check("the window keeps repainting: the Agree button fades in",
                  changed > bw * bh // 20, f"{changed} of {bw * bh} pixels changed between 1 s and 5 s")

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
