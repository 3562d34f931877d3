"""Shared pieces of the end-to-end tests: a virtual display with a window
manager, the program as a direct child process, windows found and clicked with
xdotool, screenshots read as pixels, and the closing "N passed, N failed" line.
"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageGrab

WINDOW_TITLE = "Korvane Installer"
SCREEN_SIZE = (1280, 800)


def wait_until(predicate, timeout, interval=0.05):
    """Polls until predicate() gives a true value; returns it, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class Results:
    """Collects named checks and prints the closing summary line."""

    def __init__(self, name):
        self.name = name
        self.passed = 0
        self.failed = 0

    def check(self, label, ok, detail=""):
        ok = bool(ok)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f"{'ok  ' if ok else 'FAIL'} {label}" + (f": {detail}" if detail else ""), flush=True)
        return ok

    def finish(self):
        print(f"{self.name}: {self.passed} passed, {self.failed} failed", flush=True)
        sys.exit(0 if self.failed == 0 and self.passed > 0 else 1)


def artifacts_dir(test_name):
    """Folder for screenshots a person can look at after the run."""
    base = os.environ.get("KORVANE_TEST_ARTIFACTS",
                          os.path.join(os.path.dirname(__file__), "..", "..", "build", "test-artifacts"))
    path = os.path.abspath(os.path.join(base, test_name))
    os.makedirs(path, exist_ok=True)
    return path


class VirtualDisplay:
    """Xvfb on a free display number, with openbox managing its windows
    (JUCE 7 windows die on X errors in a bare Xvfb)."""

    def __init__(self, size=SCREEN_SIZE):
        self.size = size
        self.xvfb = None
        self.wm = None
        self.env = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{number}")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(self._wm_running, 10):
            raise RuntimeError("openbox did not start")
        return self

    def _wm_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in out

    def __exit__(self, *exc):
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()

    # ------------------------------------------------------------------
    def run(self, args, check=True, timeout=20):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def find_windows(self, title=WINDOW_TITLE):
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False)
        return [int(w) for w in out.split()]

    def wait_for_window(self, title=WINDOW_TITLE, timeout=20):
        found = wait_until(lambda: self.find_windows(title), timeout)
        return found[0] if found else None

    def geometry(self, window):
        """The client area's absolute (x, y, width, height)."""
        values = {}
        for line in self.run(["xwininfo", "-id", str(window)]).splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def property(self, window, name):
        return self.run(["xprop", "-id", str(window), name], check=False).strip()

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame."""
        value = self.property(window, "_NET_FRAME_EXTENTS")
        return tuple(int(v) for v in value.split("=")[1].split(",")) if "=" in value else (0, 0, 0, 0)

    def drag_frame_corner(self, window, dx, dy):
        """Drags the frame's bottom-right corner as a user resizing the window would."""
        x, y, w, h = self.geometry(window)
        _, right, _, bottom = self.frame_extents(window)
        cx, cy = x + w + right - 1, y + h + bottom - 1
        self.run(["xdotool", "mousemove", str(cx), str(cy)])
        time.sleep(0.2)
        self.run(["xdotool", "mousedown", "1"])
        time.sleep(0.2)
        for step in range(1, 11):
            self.run(["xdotool", "mousemove", str(cx + dx * step // 10), str(cy + dy * step // 10)])
            time.sleep(0.03)
        self.run(["xdotool", "mouseup", "1"])
        time.sleep(0.3)

    def screenshot(self):
        png = subprocess.run(["import", "-silent", "-window", "root", "png:-"], env=self.env,
                             capture_output=True, timeout=20, check=True).stdout
        return Image.open(io.BytesIO(png)).convert("RGBA")

    def client_image(self, window):
        x, y, w, h = self.geometry(window)
        return self.screenshot().crop((x, y, x + w, y + h))

    def grab(self, box):
        """A quick screenshot of an absolute (left, top, right, bottom) box,
        read over the X connection instead of through a subprocess."""
        return ImageGrab.grab(bbox=box, xdisplay=self.env["DISPLAY"]).convert("RGBA")

    def wait_for_client_image(self, window, predicate, timeout):
        """Takes client screenshots until predicate(image) holds; gives (image,
        monotonic time of its screenshot) or (the last image, None) on timeout."""
        deadline = time.monotonic() + timeout
        while True:
            taken = time.monotonic()
            image = self.client_image(window)
            if predicate(image):
                return image, taken
            if taken >= deadline:
                return image, None
            time.sleep(0.05)

    def move_mouse(self, window, x, y):
        self.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y)])

    def click(self, window, x, y):
        self.move_mouse(window, x, y)
        time.sleep(0.1)
        self.run(["xdotool", "click", "1"])

    def key(self, window, keys):
        self.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
        self.run(["xdotool", "key", "--window", str(window), keys])


class Program:
    """The program under test as a direct child, so its exit code can be read."""

    def __init__(self, display, command, env=None, cwd=None):
        self.log = tempfile.TemporaryFile()
        full_env = dict(display.env)
        full_env.update(env or {})
        self.proc = subprocess.Popen(command, env=full_env, cwd=cwd,
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def wait(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.proc.poll() is None

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self):
        if self.running():
            self.proc.kill()
            self.proc.wait()


def pixel_difference(a, b, box=None):
    """Number of pixels that differ between two images (optionally in a box)."""
    if box:
        a, b = a.crop(box), b.crop(box)
    diff = 0
    for pa, pb in zip(a.getdata(), b.getdata()):
        if pa[:3] != pb[:3]:
            diff += 1
    return diff


def count_pixels(image, predicate, box=None):
    if box:
        image = image.crop(box)
    return sum(1 for p in image.getdata() if predicate(p))


# The installer screen in client-area coordinates, for the tests that read it.
BACKGROUND = (31, 31, 31)
SCREEN_CENTRE = (250, 175)
AGREE_BOX = (200, 310, 300, 343)
# Stretches of the Agree button's 2-pixel outline, one per side, clear of the corners.
AGREE_OUTLINE = [(215, 311, 285, 313), (215, 340, 285, 342), (201, 316, 203, 337), (297, 316, 299, 337)]
RING_RADII = (105, 142)       # the turning lettering; the Install button's logo ends at 100


def agree_is_opaque(image):
    """True once the Agree button's outline is drawn in fully opaque white."""
    return all(p[:3] == (255, 255, 255) for side in AGREE_OUTLINE for p in image.crop(side).getdata())


def annulus_mask(radii, size=(500, 350), centre=SCREEN_CENTRE):
    """An "L" mask of the ring between two radii around the centre."""
    mask = Image.new("L", size, 0)
    draw = ImageDraw.Draw(mask)
    for radius, fill in ((radii[1], 255), (radii[0], 0)):
        draw.ellipse((centre[0] - radius, centre[1] - radius, centre[0] + radius, centre[1] + radius), fill=fill)
    return mask


def masked_pixels(image, mask):
    return [p for p, m in zip(image.getdata(), mask.getdata()) if m]


def private_runtime_dir():
    """A fresh per-test stand-in for the user's runtime folder."""
    path = tempfile.mkdtemp(prefix="korvane-runtime-")
    os.chmod(path, 0o700)
    return path


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
