"""The Linux program clicked through its installation as a user would: wait
for Agree, click it, click Install. Each run has its own mount namespace with a
fresh tmpfs over the VST3 folder, so the machine's own folder is never written;
the test reads the namespace's files through /proc/PID/root while the program
still runs. Needs root for the mounts."""

import hashlib
import os
import sys
import tempfile
import time

from PIL import ImageFont

import harness
from harness import AGREE_BOX, SCREEN_CENTRE, Program, Results, VirtualDisplay

if os.geteuid() != 0:
    print("install: SKIPPED, not run: private mounts over the VST3 folder need root")
    sys.exit(77)

program = os.path.abspath(sys.argv[1])
resources = os.path.join(os.path.dirname(__file__), "..", "..", "resources")
results = Results("install")
shots = harness.artifacts_dir("install")
runtime = harness.private_runtime_dir()

VST3 = "/usr/local/lib/vst3"
ATTRIBUTES = "user.DOSATTRIB"
SUCCESS = "Install Succesful!"
PATH_TEXT = "FILE PATH - " + VST3 + "/Korvane"
NEUTRAL = (480, 330)
SUCCESS_FADE_SECONDS = 100 * 0.033

with open(os.path.join(resources, "Orbanel.vst3"), "rb") as f:
    MODULE = f.read()
with open(os.path.join(resources, "korvanefavi - 48x48.ico"), "rb") as f:
    ICON = f.read()
DESKTOP_INI = (b"[.ShellClassInfo]\r\nIconResource=korvane_icon.ico,0\r\nIconFile=korvane_icon.ico\r\n"
               b"IconIndex=0\r\n[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Generic\r\n")
FILES = {"Orbanel.vst3": MODULE, "korvane_icon.ico": ICON, "desktop.ini": DESKTOP_INI}

# Where the VST3 folder does not exist, an overlay over /usr/local gives the
# tmpfs its mount point without creating anything on the real disk.
NAMESPACE = r'''set -e
scratch=$1; shift
if [ ! -d /usr/local/lib/vst3 ]; then
    mount -t tmpfs tmpfs "$scratch"
    mkdir "$scratch/upper" "$scratch/work"
    mount -t overlay overlay -o "lowerdir=/usr/local,upperdir=$scratch/upper,workdir=$scratch/work" /usr/local
    mkdir -p /usr/local/lib/vst3
fi
mount -t tmpfs tmpfs /usr/local/lib/vst3
exec "$@"
'''

# --- what the screen should show, in client-area coordinates -----------------
STATUS_RIGHT = (250, 314, 500, 350)   # right half of the status line, below the ring
PATH_RIGHT = (250, 15, 500, 36)       # right half of the path text, above the ring
RING_MASK = harness.annulus_mask(harness.RING_RADII)
font = ImageFont.truetype(os.path.join(resources, "BAHNSCHRIFT.TTF"), 1000)


def text_width(text, height):
    """Width of text in the embedded font at a JUCE font height (ascent plus descent)."""
    return font.getlength(text) * height / sum(font.getmetrics())


def ink(image, box, threshold):
    """(width of centred grey text from its right half, brightest level) in box."""
    crop = image.crop(box)
    xs = [i % crop.width for i, p in enumerate(crop.getdata())
          if min(p[:3]) >= threshold and max(p[:3]) - min(p[:3]) <= 8]
    return (2 * (max(xs) + 1) if xs else 0), max(min(p[:3]) for p in crop.getdata())


def ring_colours(image):
    pixels = harness.masked_pixels(image, RING_MASK)
    green = sum(1 for p in pixels if p[1] > p[0] + 10 and p[1] > p[2] + 10)
    white = sum(1 for p in pixels if min(p[:3]) >= 200)
    return green, white


def read(path):
    with open(path, "rb") as f:
        return f.read()


def attribute(path):
    try:
        return os.getxattr(path, ATTRIBUTES).decode()
    except OSError:
        return None


def snapshot(folder):
    """Kind, size, modification time and attributes of everything below folder."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            info = os.lstat(path)
            found[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns, attribute(path))
    return found


# --- rows: what the VST3 folder holds before Install, and what should follow --
def nothing(vst3, keeps_attributes):
    pass


def earlier_installation(vst3, keeps_attributes):
    folder = os.path.join(vst3, "Korvane")
    os.mkdir(folder)
    for name, data in (("Orbanel.vst3", b"an older module"), ("korvane_icon.ico", b"an older icon"),
                       ("desktop.ini", b"[.ShellClassInfo]\r\nIconFile=old.ico\r\n")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    if keeps_attributes:
        # The folder lost its system mark since (copied back, say); desktop.ini
        # still carries hidden and system from the earlier run.
        os.setxattr(folder, ATTRIBUTES, b"0x10")
        os.setxattr(os.path.join(folder, "desktop.ini"), ATTRIBUTES, b"0x6")


def file_in_folders_place(vst3, keeps_attributes):
    with open(os.path.join(vst3, "Korvane"), "wb") as f:
        f.write(b"not a folder\n")


ROWS = [
    ("first installation", nothing, SUCCESS),
    ("over an earlier installation", earlier_installation, SUCCESS),
    ("a file named Korvane in the folder's place", file_in_folders_place,
     "Failed to create installation directory."),
]


def check_success(name, vst3, keeps_attributes, done):
    folder = os.path.join(vst3, "Korvane")
    for file_name, expected in FILES.items():
        path = os.path.join(folder, file_name)
        data = read(path) if os.path.isfile(path) else b""
        shown = data if data != expected and len(data) <= 200 else b""
        results.check(f"{name}: {file_name} is the expected {len(expected)} bytes", data == expected,
                      f"{len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]} {shown!r}"
                      if os.path.isfile(path) else "missing")
    names = sorted(os.listdir(folder))
    results.check(f"{name}: the folder holds the three files and no temporary file",
                  names == sorted(FILES), str(names))
    if keeps_attributes:
        seen = (attribute(folder), attribute(os.path.join(folder, "desktop.ini")))
        results.check(f"{name}: DOS attributes 0x14 on the folder and 0x6 on desktop.ini",
                      seen == ("0x14", "0x6"), f"{ATTRIBUTES} {seen}")

    fading = done[0]
    _, brightest = ink(fading, STATUS_RIGHT, 40)
    green, _ = ring_colours(fading)
    results.check(f"{name}: the success display is still fading in half a second after",
                  40 < brightest < 230 and green > 0, f"status brightest {brightest}, {green} green ring pixels")
    final = done[-1]
    width, brightest = ink(final, STATUS_RIGHT, 128)
    expected = text_width(SUCCESS, 30)
    results.check(f"{name}: the status line shows '{SUCCESS}' in opaque white",
                  brightest == 255 and abs(width - expected) <= 0.06 * expected,
                  f"text {width} px wide (expected about {expected:.0f}), brightest {brightest}")
    width, brightest = ink(final, PATH_RIGHT, 128)
    expected = text_width(PATH_TEXT, 18)
    results.check(f"{name}: the path text '{PATH_TEXT}' is at the top",
                  brightest == 255 and abs(width - expected) <= 0.06 * expected,
                  f"text {width} px wide (expected about {expected:.0f}), brightest {brightest}")
    green, white = ring_colours(final)
    results.check(f"{name}: the ring is green", green > 3000 and white == 0,
                  f"{green} green and {white} white pixels in the ring band")


def check_failure(name, vst3, before, done, message):
    after = snapshot(vst3)
    results.check(f"{name}: nothing was written", after == before,
                  f"before {sorted(before)}, after {sorted(after)}")
    first, last = done[0], done[-1]
    width, brightest = ink(first, STATUS_RIGHT, 128)
    expected = text_width(message, 30)
    results.check(f"{name}: '{message}' is shown at once in opaque white",
                  brightest == 255 and abs(width - expected) <= 0.06 * expected,
                  f"text {width} px wide (expected about {expected:.0f}), brightest {brightest}")
    green, white = ring_colours(last)
    results.check(f"{name}: the ring stays white, not green", green == 0 and white > 3000,
                  f"{green} green and {white} white pixels in the ring band")
    results.check(f"{name}: the screen stands still", harness.pixel_difference(first, last) == 0,
                  f"{harness.pixel_difference(first, last)} pixels changed between the screenshots")
    results.check(f"{name}: no path text", ink(last, PATH_RIGHT, 128)[0] == 0)


def run_row(display, number, name, prepare, message):
    scratch = tempfile.mkdtemp(prefix="korvane-namespace-")
    window = None
    app = Program(display, ["unshare", "--mount", "--propagation", "private",
                            "sh", "-c", NAMESPACE, "sh", scratch, program], {"XDG_RUNTIME_DIR": runtime})
    try:
        window = display.wait_for_window()
        if not results.check(f"{name}: the window appears", window):
            print(app.output())
            return
        mounts = open(f"/proc/{app.proc.pid}/mountinfo").read().splitlines()
        if not results.check(f"{name}: the program has its own tmpfs over {VST3}",
                             any(line.split()[4] == VST3 and " - tmpfs " in line for line in mounts)):
            return
        vst3 = f"/proc/{app.proc.pid}/root{VST3}"
        try:
            os.setxattr(vst3, "user.probe", b"1")
            os.removexattr(vst3, "user.probe")
            keeps_attributes = True
        except OSError as error:
            keeps_attributes = False
            print(f"{name}: this tmpfs keeps no user xattrs ({error}); attribute checks left out")
        prepare(vst3, keeps_attributes)
        before = snapshot(vst3)

        _, seen = display.wait_for_client_image(window, harness.agree_is_opaque, 10)
        if not results.check(f"{name}: Agree becomes visible", seen):
            return
        display.click(window, (AGREE_BOX[0] + AGREE_BOX[2]) // 2, (AGREE_BOX[1] + AGREE_BOX[3]) // 2)
        time.sleep(0.3)
        display.click(window, *SCREEN_CENTRE)
        clicked = time.monotonic()
        display.move_mouse(window, *NEUTRAL)
        done = []
        for moment in (0.5, SUCCESS_FADE_SECONDS + 0.3):
            time.sleep(max(0.0, clicked + moment - time.monotonic()))
            done.append(display.client_image(window))
            done[-1].save(os.path.join(shots, f"{number}-{moment:.1f}s-after-install.png"))

        if message == SUCCESS:
            check_success(name, vst3, keeps_attributes, done)
        else:
            check_failure(name, vst3, before, done, message)
    finally:
        if window and app.running():
            display.key(window, "alt+F4")
            app.wait(10)
        app.stop()
        os.rmdir(scratch)


real_before = snapshot(VST3) if os.path.isdir(VST3) else None
try:
    with VirtualDisplay() as display:
        for number, row in enumerate(ROWS, 1):
            run_row(display, number, *row)
finally:
    harness.remove_tree(runtime)
real_after = snapshot(VST3) if os.path.isdir(VST3) else None
results.check(f"the machine's own {VST3} is untouched", real_after == real_before,
              "absent before and after" if real_before is None and real_after is None else "")
print(f"screenshots in {shots}")
results.finish()
