"""Shared pieces of the end-to-end tests: a virtual display with a window
manager, the program as a direct child process, windows found and clicked with
xdotool, screenshots read as pixels, the installer screen's states checked the
same way for the Linux and the Windows program, and the closing "N passed,
N failed" line.
"""

import functools
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageDraw, ImageFont, ImageGrab, ImageStat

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


def read_whole(file):
    """All of a file that another process is still writing to through the
    same open file, read without moving the position they share (a seek
    would make the writer overwrite what it wrote)."""
    return os.pread(file.fileno(), os.fstat(file.fileno()).st_size, 0)


def keep_artifact(source, destination):
    """Copies a file a test made for itself to where people look after the
    run, replacing any earlier copy in one step."""
    if not os.path.exists(source):
        return
    folder = os.path.dirname(destination)
    os.makedirs(folder, exist_ok=True)
    handle, partial = tempfile.mkstemp(prefix=".partial-", dir=folder)
    os.chmod(partial, 0o644)
    with os.fdopen(handle, "wb") as out, open(source, "rb") as f:
        shutil.copyfileobj(f, out)
    os.replace(partial, destination)


class VirtualDisplay:
    """Xvfb on a free display number, with openbox managing its windows as
    a desktop's window manager would. With window_manager False, openbox
    starts only on start_window_manager(). With resets True the server
    behaves as Xorg and Xvfb do by default: it resets, forgetting every atom,
    whenever its last client leaves; it then also logs each client's
    connection, which connections() reads."""

    # What a program made on this display relies on: openbox's check window,
    # and the atoms that JUCE looks up without creating them. On a fresh
    # server openbox may set its check before it has made them all.
    WM_ATOMS = ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "_MOTIF_WM_HINTS",
                "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_FRAME_EXTENTS")

    def __init__(self, size=SCREEN_SIZE, window_manager=True, resets=False):
        self.size = size
        self.window_manager = window_manager
        self.resets = resets
        self.xvfb = None
        self.wm = None
        self.env = None
        self.audit = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        # The audit log names each client's process; level 2 is the first that does.
        lifetime = ["-audit", "2"] if self.resets else ["-noreset"]
        self.audit = tempfile.TemporaryFile() if self.resets else None
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp", *lifetime],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=self.audit or subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{number}")
        if self.window_manager:
            try:
                self.start_window_manager()
            except BaseException:
                self.__exit__()
                raise
        return self

    def start_window_manager(self):
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(self.window_manager_ready, 10):
            raise RuntimeError(f"openbox did not get ready: atoms missing {self.missing_atoms(self.WM_ATOMS)}")

    def window_manager_ready(self):
        checked = "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return checked and not self.missing_atoms(self.WM_ATOMS)

    def missing_atoms(self, names):
        """Those of the atoms that the X server does not have yet; asking
        through xlsatoms creates none of them."""
        existing = {line.partition("\t")[2] for line in self.run(["xlsatoms"], check=False).splitlines()}
        return [name for name in names if name not in existing]

    def __exit__(self, *exc):
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if self.audit:
            self.audit.close()

    def connections(self):
        """From the audit log of a display made with resets: every connection
        so far as [process id, still open], in the order made."""
        made, open_by_client = [], {}
        for line in read_whole(self.audit).decode(errors="replace").splitlines():
            connected = re.search(r"client (\d+) connected from .*\bpid=(\d+)", line)
            gone = re.search(r"client (\d+) disconnected", line)
            if connected:
                made.append([int(connected.group(2)), True])
                open_by_client[connected.group(1)] = made[-1]
            elif gone and gone.group(1) in open_by_client:
                open_by_client.pop(gone.group(1))[1] = False
        return made

    def clients(self):
        """Process ids of the clients connected now, by the audit log."""
        return [pid for pid, still_open in self.connections() if still_open]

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
        """Drags the frame's bottom-right corner as a user resizing the window
        would; returns once the window manager has handled the whole drag."""
        x, y, w, h = self.geometry(window)
        _, right, _, bottom = self.frame_extents(window)
        cx, cy = x + w + right - 1, y + h + bottom - 1
        self.move_pointer(cx, cy)
        self.run(["xdotool", "mousedown", "1"])
        self.sync_window_manager()
        for step in range(1, 11):
            self.move_pointer(cx + dx * step // 10, cy + dy * step // 10)
        self.run(["xdotool", "mouseup", "1"])
        self.sync_window_manager()

    def sync_window_manager(self, timeout=10):
        """Returns once the window manager has handled every input event made
        so far. It handles its events in order, so once it has answered a
        request sent after them (a change to the number of desktops, undone
        again), it has handled them too."""
        def desktops():
            value = self.run(["xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"], check=False)
            return int(value.split("=")[1]) if "=" in value else None
        count = desktops()
        if count is None:
            raise RuntimeError("no window manager answers")
        for wanted in (count + 1, count):
            self.run(["xdotool", "set_num_desktops", str(wanted)])
            if not wait_until(lambda: desktops() == wanted, timeout):
                raise RuntimeError("the window manager does not answer")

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

    def grab_client(self, window):
        x, y, w, h = self.geometry(window)
        return self.grab((x, y, x + w, y + h))

    def wait_for_client_image(self, window, predicate, timeout, quick=False):
        """Takes client screenshots until predicate(image) holds; gives (image,
        monotonic time of its screenshot) or (the last image, None) on timeout.
        quick reads them over the X connection, for a finer time resolution."""
        deadline = time.monotonic() + timeout
        if quick:
            x, y, w, h = self.geometry(window)
        while True:
            taken = time.monotonic()
            image = self.grab((x, y, x + w, y + h)) if quick else self.client_image(window)
            if predicate(image):
                return image, taken
            if taken >= deadline:
                return image, None
            time.sleep(0.05)

    def wait_for_first_frame(self, window, timeout=20):
        """The first screenshot after the program has painted its window, or
        None. The bottom-right corner holds no child in any state, so the
        screen's background there means a frame was painted."""
        image, seen = self.wait_for_client_image(window, lambda i: i.getpixel(NEUTRAL)[:3] == BACKGROUND, timeout)
        return image if seen else None

    def wait_for_rest(self, window, timeout, still=0.5):
        """(A screenshot that has not changed for `still` seconds, the
        monotonic time its look was first seen), or (None, None): the screen
        has come to rest after whatever it was doing."""
        x, y, w, h = self.geometry(window)
        deadline = time.monotonic() + timeout
        last, since = None, None
        while time.monotonic() < deadline:
            taken = time.monotonic()
            image = self.grab((x, y, x + w, y + h))
            # RGB: an RGBA difference's bounding box would look at alpha alone.
            if last is None or ImageChops.difference(image.convert("RGB"), last.convert("RGB")).getbbox():
                last, since = image, taken
            elif taken - since >= still:
                return image, since
            time.sleep(0.05)
        return None, None

    def wait_for_still_frame(self, window, timeout, still=0.5):
        """A screenshot that has not changed for `still` seconds, or None."""
        return self.wait_for_rest(window, timeout, still)[0]

    def mouse_position(self):
        values = dict(line.split("=", 1) for line in
                      self.run(["xdotool", "getmouselocation", "--shell"], check=False).split())
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def move_mouse(self, window, x, y):
        """Moves the pointer to (x, y) in the window's client area and waits
        until it is there."""
        left, top, _, _ = self.geometry(window)
        self.move_pointer(left + x, top + y)

    def move_pointer(self, x, y):
        """Moves the pointer to the screen's (x, y) and waits until it is
        there. (xdotool's own --sync waits 15 s when the pointer is there
        already.)"""
        self.run(["xdotool", "mousemove", str(x), str(y)])
        if not wait_until(lambda: self.mouse_position() == (x, y), 5, interval=0.01):
            raise RuntimeError(f"the pointer did not get to {(x, y)}")

    def click(self, window, x, y):
        self.move_mouse(window, x, y)
        self.run(["xdotool", "click", "1"])

    def focused_window(self):
        out = self.run(["xdotool", "getwindowfocus", "-f"], check=False).strip()
        return int(out) if out.isdigit() else None

    def active_window(self):
        """The window manager's own idea of the focused window."""
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(out) if out.isdigit() else None

    def focus(self, window, timeout=10):
        """Asks the window manager to activate the window and waits until it
        holds the keyboard focus, by the X server's account and the window
        manager's; False if it never does."""
        def focused():
            if self.focused_window() == window and self.active_window() == window:
                return True
            self.run(["xdotool", "windowactivate", str(window)], check=False)
            return False
        return bool(wait_until(focused, timeout, interval=0.2))

    def key(self, window, keys):
        """Presses keys as a keyboard does, into the focused window, so the
        window manager's own bindings (alt+F4) see them. Never with
        `xdotool key --window`: unless that window holds the focus, it sends
        them past the window manager straight to the program, which ignores
        alt+F4. False, with the reason printed, when the window cannot get
        the focus."""
        if not self.focus(window):
            print(f"keys {keys} not pressed: window {window} never got the focus, which is on "
                  f"{self.focused_window()} (window manager: {self.active_window()})", flush=True)
            return False
        self.run(["xdotool", "key", keys])
        return True


# A private mount namespace with its own /var/tmp, where the installer keeps
# its single-instance lock, so that a copy of the installer running elsewhere
# on the machine (a user's, another test's) never meets the one under test.
PRIVATE_VAR_TMP = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs tmpfs /var/tmp && exec "$0" "$@"']


def with_own_lock(command):
    """The command in a namespace of its own as above; as it is without root,
    which the mounts need."""
    if os.geteuid() != 0:
        return command
    if os.path.realpath(tempfile.gettempdir()).startswith("/var/tmp/"):
        raise RuntimeError("the temporary folder is below /var/tmp, which the program's own /var/tmp "
                           "would hide from it: set TMPDIR elsewhere")
    return PRIVATE_VAR_TMP + command


def beside(program, command):
    """The command in the same namespace as a running Program started
    with_own_lock, so that it meets that program's lock."""
    return (["nsenter", "-t", str(program.proc.pid), "-m", "--"] if os.geteuid() == 0 else []) + command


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
        return read_whole(self.log).decode(errors="replace")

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


# --- the installer screen's states, shared by the Linux and the Windows tests --
# Client-area coordinates of the 500 x 350 screen.
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
NEUTRAL = (480, 330)                                # no child here in any state
AGREE_BELOW_RING = (AGREE_BOX[0], 315, AGREE_BOX[2], AGREE_BOX[3])
SCROLL_STRIP = (488, 0, 500, 300)                   # right of the 480-pixel label: the bar alone
TERMS_SIDES = [(0, 0, 105, 300), (395, 0, 488, 300)]  # wide of the ring and the button
LOGO_RADII = (93, 99)                               # the logo's outer circle, 250 pixels across
STATUS_LINE = (36, 312, 500, 350)                   # the status line, clear of the loudspeaker and the ring
STATUS_RIGHT = (250, 314, 500, 350)                 # right half of the status line, below the ring
PATH_RIGHT = (250, 15, 500, 36)                     # right half of the path text, above the ring
AGREE_SECONDS = 125 * 0.033
SUCCESS_FADE_SECONDS = 100 * 0.033
RING_STEP = 3.6                                     # degrees per tick while hovered
DEGREES_PER_SECOND = RING_STEP / 0.033
PERIOD = 72                                         # "INSTALL" five times round the ring
SUCCESS = "Install Succesful!"
DOS_ATTRIBUTES = "user.DOSATTRIB"                   # where Wine and Samba keep them on Linux


def is_white(p):
    return min(p[:3]) >= 240


@functools.lru_cache(maxsize=None)
def _masks():
    return annulus_mask(RING_RADII), annulus_mask(LOGO_RADII)


@functools.lru_cache(maxsize=None)
def _expected_rings():
    """The ring turned clockwise by every half degree of one period, over the
    background, as grey levels."""
    picture = Image.open(os.path.join(RESOURCES, "installskinner.png")).convert("RGBA")
    rings = []
    for degrees in (d / 2 for d in range(2 * PERIOD)):
        image = Image.new("RGBA", (500, 350), BACKGROUND + (255,))
        image.alpha_composite(picture.rotate(-degrees, Image.BICUBIC, center=SCREEN_CENTRE))
        rings.append((degrees, image.convert("L")))
    return rings


def ring_angle(image):
    """The ring's clockwise angle modulo one period of its lettering, and how
    far (mean grey level) the best match is from the screenshot."""
    grey = image.convert("L")
    ring_mask = _masks()[0]
    return min(((ImageStat.Stat(ImageChops.difference(grey, expected), ring_mask).mean[0], degrees)
                for degrees, expected in _expected_rings()))[::-1]


def logo_greyness(image):
    """(grey pixels, all pixels) of the Install button's logo circle; the
    button draws its logo in 0xff808080 while the mouse is over it."""
    logo = masked_pixels(image, _masks()[1])
    return sum(1 for p in logo if all(abs(c - 128) <= 8 for c in p[:3])), len(logo)


def logo_is_grey(image):
    grey, total = logo_greyness(image)
    return grey >= 0.8 * total


def logo_is_white(image):
    logo = masked_pixels(image, _masks()[1])
    return sum(map(is_white, logo)) >= 0.8 * len(logo)


def wait_for_ready_screen(display, window, timeout=5):
    """After an Agree click: the first settled screenshot that shows the
    Install button's logo, or None."""
    _, seen = display.wait_for_client_image(window, logo_is_white, timeout, quick=True)
    return display.wait_for_still_frame(window, timeout) if seen else None


def agree_brightness(image):
    return max(min(p[:3]) for p in image.crop(AGREE_BOX).getdata())


@functools.lru_cache(maxsize=None)
def _font():
    return ImageFont.truetype(os.path.join(RESOURCES, "BAHNSCHRIFT.TTF"), 1000)


def text_width(text, height):
    """Width of text in the embedded font at a JUCE font height (ascent plus descent)."""
    return _font().getlength(text) * height / sum(_font().getmetrics())


def ink(image, box, threshold):
    """(width of centred grey text from its right half, brightest level) in box."""
    crop = image.crop(box)
    xs = [i % crop.width for i, p in enumerate(crop.getdata())
          if min(p[:3]) >= threshold and max(p[:3]) - min(p[:3]) <= 8]
    return (2 * (max(xs) + 1) if xs else 0), max(min(p[:3]) for p in crop.getdata())


def ring_colours(image):
    """(green, white) pixels in the ring band."""
    pixels = masked_pixels(image, _masks()[0])
    green = sum(1 for p in pixels if p[1] > p[0] + 10 and p[1] > p[2] + 10)
    white = sum(1 for p in pixels if min(p[:3]) >= 200)
    return green, white


def dos_attributes(path):
    try:
        return os.getxattr(path, DOS_ATTRIBUTES).decode()
    except OSError:
        return None


@functools.lru_cache(maxsize=None)
def installed_files():
    """Name and expected bytes of each file an installation writes."""
    def read(name):
        with open(os.path.join(RESOURCES, name), "rb") as f:
            return f.read()
    return {"Orbanel.vst3": read("Orbanel.vst3"),
            "korvane_icon.ico": read("korvanefavi - 48x48.ico"),
            "desktop.ini": (b"[.ShellClassInfo]\r\nIconResource=korvane_icon.ico,0\r\nIconFile=korvane_icon.ico\r\n"
                            b"IconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n")}


def check_screen(display, window, started, shown, results, shots):
    """Walks the screen from the terms to the turning ring as a user would,
    checking each state and saving its screenshot into shots. started and
    shown are the monotonic times of the program's start and of its window
    appearing. Leaves the mouse clear of the Install button."""
    ring_mask, logo_mask = _masks()

    def save(image, name):
        image.save(os.path.join(shots, name + ".png"))

    display.move_mouse(window, *NEUTRAL)

    # --- terms: the view with its white thumb at the top, Agree not yet seen
    terms = display.wait_for_first_frame(window)
    early = time.monotonic() - started
    if not results.check("the window is painted", terms):
        return
    save(terms, "1-terms")
    thumb = [y for y in range(300)
             if sum(is_white(terms.getpixel((x, y))) for x in range(*SCROLL_STRIP[::2])) >= 3]
    results.check("the terms' scroll bar has a white thumb at the top",
                  thumb and thumb[0] <= 3 and 40 <= len(thumb) <= 110 and thumb[-1] - thumb[0] == len(thumb) - 1,
                  f"white rows {thumb[0]}..{thumb[-1]}" if thumb else "no white rows")
    text = sum(count_pixels(terms, lambda p: min(p[:3]) >= 200, side) for side in TERMS_SIDES)
    results.check("the terms text is shown", text > 200, f"{text} light pixels beside the ring's place")
    brightest = agree_brightness(terms)
    results.check("Agree is not yet seen", brightest < 200,
                  f"{early:.2f} s after start its brightest pixel has {brightest}")

    # --- the Agree button fades in to full opacity over 125 ticks, 4.1 s on
    # an idle machine. The program counts ticks, not seconds, so a loaded
    # machine only makes it later; the steps themselves are unit-tested.
    levels = []

    def agree_opaque(image):
        levels.append(agree_brightness(image))
        return agree_is_opaque(image)

    agreeable, opaque_at = display.wait_for_client_image(window, agree_opaque, 3 * AGREE_SECONDS, quick=True)
    save(agreeable, "2-agree-visible")
    results.check("Agree fades in, brightening with time", levels == sorted(levels) and levels[0] < levels[-1],
                  f"brightest pixel over time {levels}")
    results.check("Agree is fully opaque (white outline), no sooner than 4.1 s after start",
                  opaque_at and opaque_at - started >= AGREE_SECONDS - 0.05,
                  f"first seen {opaque_at - started:.2f} s after start, {opaque_at - shown:.2f} s after the "
                  f"window appeared" if opaque_at else "never")

    # --- Agree: the terms go, the Install button and the upright ring come
    display.click(window, (AGREE_BOX[0] + AGREE_BOX[2]) // 2, (AGREE_BOX[1] + AGREE_BOX[3]) // 2)
    display.move_mouse(window, *NEUTRAL)
    ready = wait_for_ready_screen(display, window)
    if not results.check("after Agree the screen settles with the Install button shown", ready):
        return
    save(ready, "3-ready")
    leftover = [count_pixels(ready, lambda p: p[:3] != BACKGROUND, box) for box in TERMS_SIDES + [SCROLL_STRIP]]
    results.check("after Agree the terms and their scroll bar are gone", not any(leftover),
                  f"pixels off the background beside the ring: {leftover}")
    results.check("after Agree the Agree button is gone",
                  count_pixels(ready, lambda p: p[:3] != BACKGROUND, AGREE_BELOW_RING) == 0)
    logo = masked_pixels(ready, logo_mask)
    results.check("the Install button shows the white logo", logo_is_white(ready),
                  f"{sum(map(is_white, logo))} of {len(logo)} white")
    angle, distance = ring_angle(ready)
    results.check("the ring stands upright", min(angle, PERIOD - angle) <= 1 and distance < 15,
                  f"{angle} degrees, mean grey difference {distance:.1f}")

    # --- hovering the Install button turns the ring clockwise
    display.move_mouse(window, *SCREEN_CENTRE)
    hovered, seen = display.wait_for_client_image(window, logo_is_grey, 5, quick=True)
    results.check("the logo turns grey while hovered", seen,
                  "{} of {} logo pixels grey".format(*logo_greyness(hovered)))
    x, y, w, h = display.geometry(window)
    turning = []
    hover_started = time.monotonic()
    while time.monotonic() - hover_started < 1.5:
        taken = time.monotonic()
        turning.append((taken, display.grab((x, y, x + w, y + h))))
    save(turning[0][1], "4-hovered")
    save(turning[-1][1], "5-hovered-later")

    # Angles are known modulo one period of the lettering; screenshots come
    # well within half a period of each other, so the nearest turn is the one.
    unwrapped, angles = [], []
    for taken, image in turning:
        angle = ring_angle(image)[0]
        angles.append(angle)
        if unwrapped:
            step = (angle - unwrapped[-1][1]) % PERIOD
            angle = unwrapped[-1][1] + (step - PERIOD if step > PERIOD / 2 else step)
        unwrapped.append((taken, angle))
    steps = [b[1] - a[1] for a, b in zip(unwrapped, unwrapped[1:])]
    gaps = [b[0] - a[0] for a, b in zip(unwrapped, unwrapped[1:])]
    speed = (unwrapped[-1][1] - unwrapped[0][1]) / (unwrapped[-1][0] - unwrapped[0][0])
    results.check("hovering turns the ring clockwise, never back",
                  len(steps) >= 3 and all(s >= 0 for s in steps) and sum(steps) > 0
                  and max(gaps) * DEGREES_PER_SECOND < PERIOD / 2,
                  f"steps {[round(s, 1) for s in steps]} degrees, {max(gaps):.2f} s apart at most")
    # Each tick turns it by one step from upright, so every screenshot shows a
    # whole number of steps, however late the ticks come on a loaded machine.
    # (A period of the lettering is twenty steps.)
    off_step = [round(min(a % RING_STEP, RING_STEP - a % RING_STEP), 2) for a in angles]
    results.check("the ring turns in whole steps of 3.6 degrees, one hundredth of a turn",
                  max(off_step) <= 0.75, f"{len(angles)} screenshots, the farthest {max(off_step)} degrees off"
                  + ("" if max(off_step) <= 0.75 else f"; angles {angles}"))
    results.check("no faster than one step per 33 ms tick, 109 degrees per second",
                  speed <= 1.1 * DEGREES_PER_SECOND, f"{speed:.0f} degrees/s")

    # --- leaving stops it where it is: once the mouse is seen gone, the
    # screen comes to rest and stays so. (A repaint of several areas reaches
    # the screen one area at a time, so the first frame showing the white
    # logo may still hold parts of the ring from before it.)
    display.move_mouse(window, *NEUTRAL)
    _, seen = display.wait_for_client_image(window, logo_is_white, 5, quick=True)
    results.check("the logo is white again once the mouse leaves", seen)
    left, resting = display.wait_for_rest(window, 5, still=0.3)
    if not results.check("the ring comes to rest as soon as the mouse leaves",
                         left and seen and resting - seen <= 0.5,
                         f"at rest {resting - seen:.2f} s after the white logo was seen" if left and seen
                         else "never at rest"):
        return
    time.sleep(0.5)
    later = display.grab_client(window)
    save(later, "6-left")
    moved = pixel_difference(Image.composite(left, Image.new("RGBA", left.size), ring_mask),
                             Image.composite(later, Image.new("RGBA", later.size), ring_mask))
    results.check("after the mouse leaves the ring stands still", moved == 0,
                  f"{moved} ring pixels changed in 0.5 s")
    results.check("the logo stays white", logo_is_white(later))


def agree_when_opaque(results, display, window, shown, label, timeout):
    """Waits for the Agree button to be fully opaque and clicks it; False (with
    a failed check) when it never gets there."""
    _, seen = display.wait_for_client_image(window, agree_is_opaque, timeout)
    if not results.check(f"{label}: Agree fades in", seen,
                         f"opaque {seen - shown:.1f} s after the window appeared" if seen else "never"):
        return False
    display.click(window, (AGREE_BOX[0] + AGREE_BOX[2]) // 2, (AGREE_BOX[1] + AGREE_BOX[3]) // 2)
    display.move_mouse(window, *NEUTRAL)
    return results.check(f"{label}: Agree shows the Install button", wait_for_ready_screen(display, window))


def close_with_alt_f4(display, window, program, timeout):
    """Alt+F4 as a user presses it; gives (exit code, seconds from the request to the exit)."""
    display.key(window, "alt+F4")
    asked = time.monotonic()
    code = program.wait(timeout)
    return code, time.monotonic() - asked


def status_brightness(image):
    """The status line's brightest grey level: 31 when empty, 255 at full strength."""
    return ink(image, STATUS_RIGHT, 0)[1]


def outcome_shown(image):
    """True once the status line shows text, if only faintly: a success
    fades in from nothing, a failure shows at once."""
    return status_brightness(image) >= 80


def click_install(display, window, save_as, at=SCREEN_CENTRE, timeout=15):
    """Clicks the Install button (at its centre unless told) and gives two
    screenshots: the first one that shows the outcome in the status line, and
    the screen once it has settled; None for one that never came. Each is
    saved as save_as + what it shows."""
    display.click(window, *at)
    display.move_mouse(window, *NEUTRAL)
    first, seen = display.wait_for_client_image(window, outcome_shown, timeout, quick=True)
    # Settled: the status line at full strength (a success has faded in),
    # and nothing changing any more.
    _, final = display.wait_for_client_image(window, lambda image: status_brightness(image) == 255,
                                             timeout, quick=True) if seen else (None, None)
    settled = display.wait_for_still_frame(window, timeout, still=1.0) if final else None
    done = [first if seen else None, settled]
    for image, what in zip(done, ("outcome-first-seen", "settled")):
        if image:
            image.save(f"{save_as}{what}-after-install.png")
    return done


def check_installed(results, name, folder, done, path_text, attributes):
    """Checks a successful installation: the files in folder, and the screen
    in done, the screenshots from click_install: first seen, then settled.
    attributes is the DOS attributes expected on the folder and on
    desktop.ini, or None where the file system keeps none."""
    for file_name, expected in installed_files().items():
        path = os.path.join(folder, file_name)
        data = b""
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
        shown = data if data != expected and len(data) <= 200 else b""
        results.check(f"{name}: {file_name} is the expected {len(expected)} bytes", data == expected,
                      f"{len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]} {shown!r}"
                      if os.path.isfile(path) else "missing")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
    results.check(f"{name}: the folder holds the three files and no temporary file",
                  names == sorted(installed_files()), str(names))
    if attributes:
        seen = (dos_attributes(folder), dos_attributes(os.path.join(folder, "desktop.ini")))
        results.check(f"{name}: DOS attributes {attributes[0]} on the folder and {attributes[1]} on desktop.ini",
                      seen == tuple(attributes), f"{DOS_ATTRIBUTES} {seen}")

    fading, final = done
    if not results.check(f"{name}: the outcome shows on the screen and settles", fading and final):
        return
    _, brightest = ink(fading, STATUS_RIGHT, 40)
    green, _ = ring_colours(fading)
    results.check(f"{name}: the success display fades in: part-way when first seen",
                  brightest < 230 and green > 0, f"status brightest {brightest}, {green} green ring pixels")
    results.check(f"{name}: the status line shows '{SUCCESS}' in opaque white",
                  *text_shows(final, STATUS_RIGHT, SUCCESS, 30))
    results.check(f"{name}: the path text '{path_text}' is at the top",
                  *text_shows(final, PATH_RIGHT, path_text, 18))
    green, white = ring_colours(final)
    results.check(f"{name}: the ring is green", green > 3000 and white == 0,
                  f"{green} green and {white} white pixels in the ring band")


# Runs a command ("$@") in a private mount namespace (under `unshare -m`) with
# its own /var/tmp, where the installer keeps its single-instance lock, and a
# fresh tmpfs over the VST3 folder, so the machine's own folder is never
# written. Where that folder does not exist, an overlay over /usr/local gives
# the tmpfs its mount point without creating anything on the real disk.
# Arguments: a scratch folder, a shell snippet to run before the command, the command.
PRIVATE_MOUNTS = r'''set -e
scratch=$1; before=$2; shift 2
mount -t tmpfs tmpfs /var/tmp
if [ ! -d /usr/local/lib/vst3 ]; then
    mount -t tmpfs tmpfs "$scratch"
    mkdir "$scratch/upper" "$scratch/work"
    mount -t overlay overlay -o "lowerdir=/usr/local,upperdir=$scratch/upper,workdir=$scratch/work" /usr/local
    mkdir -p /usr/local/lib/vst3
fi
mount -t tmpfs tmpfs /usr/local/lib/vst3
eval "$before"
exec "$@"
'''


def text_shows(image, box, text, height):
    """(True when the centred text in box is opaque white and as wide as text
    at that height in the embedded font, what was seen)."""
    width, brightest = ink(image, box, 128)
    expected = text_width(text, height)
    return (brightest == 255 and abs(width - expected) <= 0.06 * expected,
            f"text {width} px wide (expected about {expected:.0f}), brightest {brightest}")


def status_shows(image, text):
    """(True when the status line holds text in opaque white, what was seen)."""
    return text_shows(image, STATUS_RIGHT, text, 30)


LOUDSPEAKER_BOX = (5, 315, 35, 345)


def check_mute_button_look(results, display, window, name):
    """Clicks the loudspeaker and checks it turns from white to the pressed
    0xff555555 grey; the mouse stays clear of it for both screenshots, since
    its mouse-over look is another grey."""
    def colours(image):
        pixels = [p[:3] for p in image.crop(LOUDSPEAKER_BOX).getdata()]
        return pixels.count((255, 255, 255)), pixels.count((0x55, 0x55, 0x55))

    display.move_mouse(window, *NEUTRAL)
    image, _ = display.wait_for_client_image(window, lambda i: colours(i)[0] > 50, 5, quick=True)
    before = colours(image)
    display.click(window, LOUDSPEAKER_BOX[0] + 15, LOUDSPEAKER_BOX[1] + 15)
    display.move_mouse(window, *NEUTRAL)
    image, _ = display.wait_for_client_image(window, lambda i: colours(i)[1] > 50, 5, quick=True)
    after = colours(image)
    return results.check(f"{name}: the loudspeaker turns from white to 0xff555555 grey when clicked",
                         before[0] > 50 and before[1] == 0 and after[0] == 0 and after[1] > 50,
                         f"white/grey pixels {before[0]}/{before[1]} before, {after[0]}/{after[1]} after")
