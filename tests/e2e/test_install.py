"""The Linux program clicked through its installation as a user would: wait
for Agree, click it, click Install. Each run has its own mount namespace with a
fresh tmpfs over the VST3 folder, so the machine's own folder is never written;
the test reads the namespace's files through /proc/PID/root while the program
still runs. Needs root for the mounts."""

import os
import sys
import tempfile
import time

import harness
from harness import (DOS_ATTRIBUTES as ATTRIBUTES, PATH_RIGHT, SUCCESS, Program,
                     Results, VirtualDisplay, dos_attributes, ink, ring_colours)

if os.geteuid() != 0:
    print("install: SKIPPED, not run: private mounts over the VST3 folder need root")
    sys.exit(77)

program = os.path.abspath(sys.argv[1])
results = Results("install")
shots = harness.artifacts_dir("install")
runtime = harness.private_runtime_dir()

VST3 = "/usr/local/lib/vst3"
PATH_TEXT = "FILE PATH - " + VST3 + "/Korvane"


def snapshot(folder):
    """Kind, size, modification time and attributes of everything below folder."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            info = os.lstat(path)
            found[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns, dos_attributes(path))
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


# Where the Install button is clicked: its whole 250 x 250 square counts,
# also a corner outside the round logo, where the picture is transparent.
CENTRE = harness.SCREEN_CENTRE
LOGO_CORNER = (harness.SCREEN_CENTRE[0] - 122, harness.SCREEN_CENTRE[1] - 122)

ROWS = [
    ("first installation", nothing, CENTRE, SUCCESS),
    ("over an earlier installation", earlier_installation, CENTRE, SUCCESS),
    ("a click in the Install button's corner, outside the round logo", nothing, LOGO_CORNER, SUCCESS),
    ("a file named Korvane in the folder's place", file_in_folders_place, CENTRE,
     "Failed to create installation directory."),
]


def check_failure(name, vst3, before, done, message):
    after = snapshot(vst3)
    results.check(f"{name}: nothing was written", after == before,
                  f"before {sorted(before)}, after {sorted(after)}")
    first, last = done
    if not results.check(f"{name}: the outcome shows on the screen and settles", first and last):
        return
    results.check(f"{name}: '{message}' is shown at once in opaque white",
                  *harness.status_shows(first, message))
    green, white = ring_colours(last)
    results.check(f"{name}: the ring stays white, not green", green == 0 and white > 3000,
                  f"{green} green and {white} white pixels in the ring band")
    changed = harness.pixel_difference(first, last, harness.STATUS_LINE)
    results.check(f"{name}: the message does not fade: its first sight is its last", changed == 0,
                  f"{changed} pixels of the status line changed between the screenshots")
    results.check(f"{name}: no path text", ink(last, PATH_RIGHT, 128)[0] == 0)


def run_row(display, number, name, prepare, click_at, message):
    scratch = tempfile.mkdtemp(prefix="korvane-namespace-")
    window = None
    app = Program(display, ["unshare", "--mount", "--propagation", "private",
                            "sh", "-c", harness.PRIVATE_MOUNTS, "sh", scratch, "", program], {"XDG_RUNTIME_DIR": runtime})
    try:
        window = display.wait_for_window()
        shown = time.monotonic()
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

        if not harness.agree_when_opaque(results, display, window, shown, name, 10):
            return
        done = harness.click_install(display, window, os.path.join(shots, f"{number}-"), click_at)

        if message == SUCCESS:
            harness.check_installed(results, name, os.path.join(vst3, "Korvane"), done, PATH_TEXT,
                                    ("0x14", "0x6") if keeps_attributes else None)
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
