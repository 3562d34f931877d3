"""Start-up, peak memory and closing of the real program against a plain JUCE
window built the same way (bench/BareWindow.cpp, plain), side by side in one virtual
display, several rounds each, medians.

    program_bench.py linux KorvaneInstaller korvane_bench_plain_window ROUNDS
    program_bench.py wine KorvaneInstaller.exe korvane_bench_plain_window.exe ROUNDS

- start-up: from just before the process is started to the first screen
  probe that finds the window's first frame painted (the background colour
  0x1f1f1f that both programs paint in the same two patches of the client
  area), probed every millisecond;
- peak resident memory (Linux): VmHWM just before closing, against the plain
  window's plus the decoded pictures (4 bytes a pixel);
- closing: from alt+F4 pressed (through XTEST) on the focused window to the
  end of the process, with the music playing into a PulseAudio null sink,
  and (Linux) with no audio server at all.

Prints one tab-separated row per figure: measure, program, yardstick, ratio,
goal, whether the goal is met. On Linux each start runs in a private mount
namespace with its own /var/tmp (JUCE's single-instance lock lives there) and
each start gets a fresh runtime folder, so other copies of the program on the
machine neither block nor disturb the measurement.
"""

import ctypes
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Program, VirtualDisplay, wait_until  # noqa: E402
from pulse import PulseServer  # noqa: E402

RESOURCES = os.path.join(HERE, "..", "resources")
PICTURES = ["KORVANE LOGOS 2022 - ARIAL CIRCLE White R.png", "installskinner.png", "sound-button-png.png"]
BACKGROUND = 0x1f1f1f
# Client-area patches that both programs fill with the background on their
# first frame: below the terms, clear of the loudspeaker and the Agree button.
PATCHES = [(40, 305, 80, 40), (400, 305, 80, 40)]
SETTLE = 1.5            # the music is playing by then
INSTALLER_TITLE = harness.WINDOW_TITLE
PLAIN_TITLE = "Plain Window"


class XImage(ctypes.Structure):
    """Only handed back to Xlib: its fields are never read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int)]


class XConnection:
    """A direct Xlib connection: reads a few screen pixels (well under a
    millisecond, where a screenshot costs tens) and presses keys through XTEST
    (xdotool would add its own start-up of about 10 ms to the close timing)."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def all_background(self, box, step=8):
        """True when every probed pixel of the (x, y, width, height) box is the background."""
        x, y, w, h = box
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xffffffff, 2)   # ZPixmap
        if not image:
            return False
        try:
            return all(self.x11.XGetPixel(image, px, py) & 0xffffff == BACKGROUND
                       for py in range(0, h, step) for px in range(0, w, step))
        finally:
            self.x11.XDestroyImage(image)

    def press(self, *names):
        """Presses the keys in order and releases them in reverse; gives the
        monotonic time at which the presses went to the server."""
        codes = [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(n.encode())) for n in names]
        for code in codes:
            self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        sent = time.monotonic()
        self.x11.XSync(self.display, 0)
        for code in reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return sent


def decoded_picture_kib():
    total = 0
    for name in PICTURES:
        with Image.open(os.path.join(RESOURCES, name)) as picture:
            total += picture.width * picture.height * 4
    return total / 1024


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def median(values):
    return statistics.median(values) if values else float("nan")


class Launcher:
    """Starts one program and times its first frame and its closing."""

    def __init__(self, display, probe, origin):
        self.display = display
        self.probe = probe
        self.origin = origin

    def patches(self):
        ox, oy = self.origin
        return [(ox + x, oy + y, w, h) for x, y, w, h in PATCHES]

    def painted(self):
        return all(self.probe.all_background(box) for box in self.patches())

    def wait_for_first_frame(self, program, started, timeout):
        deadline = started + timeout
        while time.monotonic() < deadline and program.running():
            probed = time.monotonic()
            if self.painted():
                return probed - started
            time.sleep(0.001)
        return None

    def close(self, program, title):
        """alt+F4 on the focused window, as a user closes it; seconds from the
        key press to the end of the process."""
        window = self.display.wait_for_window(title, timeout=10)
        if not window:
            raise RuntimeError(f"{title}: no window to close:\n{program.output()}")
        self.display.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
        time.sleep(0.2)
        exited = os.pidfd_open(program.proc.pid)
        try:
            asked = self.probe.press("Alt_L", "F4")
            # Popen.wait with a timeout polls at up to 50 ms intervals; the
            # process's descriptor becomes readable the moment it ends.
            ready, _, _ = select.select([exited], [], [], 30)
            ended = time.monotonic()
        finally:
            os.close(exited)
        code = program.wait(5) if ready else None
        if code != 0:
            raise RuntimeError(f"{title} ended with {code} after alt+F4:\n{program.output()}")
        return ended - asked


def screen_clear(launcher):
    """Nothing of an earlier window is left where the next one will paint."""
    return not any(launcher.probe.all_background(box) for box in launcher.patches())


class LinuxPrograms:
    def __init__(self, display, installer, plain, pulse):
        self.display = display
        self.installer = installer
        self.plain = plain
        self.pulse = pulse
        if os.geteuid() != 0:
            print("program_bench: not root, so no private /var/tmp: no other copy of the installer "
                  "may run meanwhile", file=sys.stderr)

    def start(self, which, audio=True):
        runtime = harness.private_runtime_dir()
        env = {"XDG_RUNTIME_DIR": runtime}
        env.update(self.pulse.env if audio else self.pulse.no_server_env)
        command = harness.with_own_lock([self.installer if which == "installer" else self.plain])
        program = Program(self.display, command, env)
        program.runtime = runtime
        return program

    def finish(self, program):
        program.stop()
        harness.remove_tree(program.runtime)


def one_run(launcher, programs, which, audio=True):
    """(start-up s, VmHWM KiB, close s) of one start."""
    title = INSTALLER_TITLE if which == "installer" else PLAIN_TITLE
    if not wait_until(lambda: screen_clear(launcher), 10, 0.01):
        raise RuntimeError("an earlier window is still on the screen")
    started = time.monotonic()
    program = programs.start(which, audio)
    try:
        first_frame = launcher.wait_for_first_frame(program, started, 30)
        if first_frame is None:
            raise RuntimeError(f"{title}: no painted frame (exit code {program.proc.poll()}):\n"
                               + program.output())
        time.sleep(SETTLE)
        peak = vm_hwm_kib(program.proc.pid)
        closing = launcher.close(program, title)
        return first_frame, peak, closing
    finally:
        programs.finish(program)


def client_origin(display, programs, which, title):
    """Where the client area lands: both programs centre the same window size."""
    program = programs.start(which)
    try:
        window = display.wait_for_window(title, timeout=30)
        if not window:
            raise RuntimeError(f"{title}: no window:\n{program.output()}")
        time.sleep(1.0)
        x, y, w, h = display.geometry(window)
        if (w, h) != (500, 350):
            raise RuntimeError(f"{title}: client area {w} x {h}")
        return x, y
    finally:
        program.stop()
        programs.finish(program)


def row(measure, ours, yardstick, ratio, goal, met):
    print("\t".join([measure, ours, yardstick, ratio, goal, "yes" if met else "NO"]), flush=True)


def linux(installer, plain, rounds):
    with PulseServer() as pulse, VirtualDisplay() as display:
        # Nothing listens on this socket: the program finds no audio server.
        pulse.no_server_env = dict(pulse.env, PULSE_SERVER="unix:" + os.path.join(pulse.folder, "nobody-here"))
        programs = LinuxPrograms(display, installer, plain, pulse)
        probe = XConnection(display.env["DISPLAY"])
        try:
            # Warm-up starts, also to find the window and to fill the page cache.
            origin = client_origin(display, programs, "plain", PLAIN_TITLE)
            if client_origin(display, programs, "installer", INSTALLER_TITLE) != origin:
                raise RuntimeError("the two windows land in different places")
            launcher = Launcher(display, probe, origin)

            ours, theirs, silent = [], [], []
            for _ in range(rounds):
                ours.append(one_run(launcher, programs, "installer"))
                theirs.append(one_run(launcher, programs, "plain"))
                silent.append(one_run(launcher, programs, "installer", audio=False)[2])
        finally:
            probe.close()

    start_ours, start_theirs = (median([r[0] for r in runs]) for runs in (ours, theirs))
    peak_ours, peak_theirs = (median([r[1] for r in runs]) for runs in (ours, theirs))
    close_ours, close_theirs = (median([r[2] for r in runs]) for runs in (ours, theirs))
    close_silent = median(silent)
    pictures = decoded_picture_kib()
    allowance = peak_theirs + pictures

    row("start-up to first frame (Linux)", f"{start_ours * 1000:.0f} ms",
        f"plain window {start_theirs * 1000:.0f} ms", f"{start_ours / start_theirs:.2f}",
        "<= 1.3x", start_ours / start_theirs <= 1.3)
    row("peak resident memory (Linux)", f"{peak_ours / 1024:.1f} MiB",
        f"plain window {peak_theirs / 1024:.1f} + pictures {pictures / 1024:.1f} MiB",
        f"{peak_ours / allowance:.2f}", "<= 1.1x", peak_ours / allowance <= 1.1)
    row("close, music playing (Linux)", f"{close_ours * 1000:.0f} ms",
        f"plain window {close_theirs * 1000:.0f} ms", f"{close_ours / close_theirs:.2f}",
        "< 100 ms", close_ours < 0.1)
    row("close, no audio server (Linux)", f"{close_silent * 1000:.0f} ms",
        f"plain window {close_theirs * 1000:.0f} ms", f"{close_silent / close_theirs:.2f}",
        "reported: JUCE waits up to 1 s", True)


# ----------------------------------------------------------------------
class WinePrograms:
    """One throwaway Wine prefix with a persistent wineserver for every start."""

    def __init__(self, display, installer, plain, pulse):
        self.display = display
        self.installer = installer
        self.plain = plain
        self.folder = tempfile.mkdtemp(prefix="korvane-bench-wine-")
        self.env = dict(pulse.env,
                        WINEPREFIX=os.path.join(self.folder, "prefix"),
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        WINEDEBUG="-all")
        os.makedirs(self.env["WINEPREFIX"])

    def __enter__(self):
        self.run(["wineserver", "-p"])
        if self.run(["wineboot", "--init"], timeout=300) != 0:
            self.__exit__()
            raise RuntimeError("wineboot --init failed")
        return self

    def __exit__(self, *exc):
        for option in ("-k", "-w"):
            self.run(["wineserver", option], timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, args, timeout=60):
        # Output to a file: Wine's services outlive the command and would hold a pipe.
        with tempfile.TemporaryFile() as log:
            return subprocess.run(args, env=dict(self.display.env, **self.env), cwd=self.folder,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode

    def start(self, which, audio=True):
        program = Program(self.display, ["wine", self.installer if which == "installer" else self.plain],
                          self.env, cwd=self.folder)
        program.runtime = None
        return program

    def finish(self, program):
        program.stop()


def wine(installer, plain, rounds):
    with PulseServer() as pulse, VirtualDisplay() as display, \
            WinePrograms(display, installer, plain, pulse) as programs:
        probe = XConnection(display.env["DISPLAY"])
        try:
            origin = client_origin(display, programs, "plain", PLAIN_TITLE)
            if client_origin(display, programs, "installer", INSTALLER_TITLE) != origin:
                raise RuntimeError("the two windows land in different places")
            launcher = Launcher(display, probe, origin)
            ours, theirs = [], []
            for _ in range(rounds):
                ours.append(one_run(launcher, programs, "installer"))
                theirs.append(one_run(launcher, programs, "plain"))
        finally:
            probe.close()

    start_ours, start_theirs = (median([r[0] for r in runs]) for runs in (ours, theirs))
    close_ours, close_theirs = (median([r[2] for r in runs]) for runs in (ours, theirs))
    row("start-up to first frame (Wine)", f"{start_ours * 1000:.0f} ms",
        f"plain window {start_theirs * 1000:.0f} ms", f"{start_ours / start_theirs:.2f}",
        "<= 1.3x", start_ours / start_theirs <= 1.3)
    row("close, music playing (Wine)", f"{close_ours * 1000:.0f} ms",
        f"plain window {close_theirs * 1000:.0f} ms", f"{close_ours / close_theirs:.2f}",
        "< 100 ms", close_ours < 0.1)


if __name__ == "__main__":
    system, installer, plain = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    {"linux": linux, "wine": wine}[system](installer, plain, rounds)
