"""The Windows program under Wine, clicked through as a user would: the screen
from the terms to the turning ring, then Install. The files land below the
throwaway prefix's drive C:, read here from the Linux side. Each state is saved
as a screenshot for a person to look at.

    test_screen_install.py KorvaneInstaller.exe
"""

import os
import sys
import time

from wineprefix import WinePrefix  # first: it makes the e2e harness importable

import harness
from harness import Results, VirtualDisplay

FOLDER = ("Program Files", "Common Files", "VST3", "Korvane")
PATH_TEXT = "FILE PATH - C:\\" + "\\".join(FOLDER)
# Wine keeps only the hidden (0x2) and system (0x4) bits in the attribute; a
# folder's directory bit comes from the file system. So the folder's 0x14
# reads back as system alone, and desktop.ini's 0x6 as hidden and system.
ATTRIBUTES = ("0x4", "0x6")


def keeps_user_xattrs(folder):
    probe = os.path.join(folder, "xattr-probe")
    open(probe, "w").close()
    try:
        os.setxattr(probe, "user.probe", b"1")
        return True
    except OSError as error:
        print(f"     the prefix's file system keeps no user xattrs ({error}); attribute check left out")
        return False
    finally:
        os.remove(probe)


program = os.path.abspath(sys.argv[1])
results = Results("wine screen and install")
shots = harness.artifacts_dir("wine-screen")

with VirtualDisplay() as display, WinePrefix(display) as wine:
    attributes = ATTRIBUTES if keeps_user_xattrs(wine.folder) else None
    started = time.monotonic()
    app = wine.start(program)
    try:
        window = display.wait_for_window(timeout=60)
        if results.check("the window appears", window):
            harness.check_screen(display, window, started, time.monotonic(), results, shots)
            done = harness.click_install(display, window, os.path.join(shots, "7-"))
            harness.check_installed(results, "install", wine.host_path(*FOLDER), done, PATH_TEXT, attributes)
            display.key(window, "alt+F4")
            app.wait(30)
        else:
            print(app.output())
    finally:
        app.stop()

print(f"screenshots in {shots}")
results.finish()
