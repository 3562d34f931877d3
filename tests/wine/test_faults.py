"""The Windows program under Wine and under fault, one row per fault: a file
where the install folder should be, an earlier installation whose desktop.ini
is hidden and system, an unwritable temporary folder, and closing while the
music plays. The music goes through Wine's PulseAudio driver to a private
null sink, whose monitor the test records.

    test_faults.py KorvaneInstaller.exe [row number ...]
"""

import os
import shutil
import sys
import time

from wineprefix import WinePrefix  # first: it makes the e2e harness importable

import harness
from harness import Results, VirtualDisplay
from pulse import PulseServer, to_db

program = os.path.abspath(sys.argv[1])
chosen = {int(n) for n in sys.argv[2:]}
results = Results("wine faults")
shots = harness.artifacts_dir("wine-faults")

VST3 = ("Program Files", "Common Files", "VST3")
FOLDER = VST3 + ("Korvane",)
PATH_TEXT = "FILE PATH - C:\\" + "\\".join(FOLDER)
# Wine keeps only hidden (0x2) and system (0x4); a folder's directory bit
# comes from the file system, so the folder's 0x14 reads back as 0x4.
ATTRIBUTES = ("0x4", "0x6")
EARLIER = {"Orbanel.vst3": b"an earlier module\n" * 4096, "korvane_icon.ico": b"an earlier icon",
           "desktop.ini": b"[.ShellClassInfo]\r\nIconFile=old.ico\r\n"}
MUSIC = "tempAudioFile"
AUDIBLE = 10 ** (-50 / 20)     # RMS well above silence, far below the music's level
# GetTempPathW takes TMP, then TEMP, from the environment; Wine fills both
# from the registry over anything the Unix side passes.
MISSING_TEMP = "C:\\no-such-folder"


def music_files(wine):
    return sorted(os.path.relpath(os.path.join(base, name), wine.host_path())
                  for base, _, files in os.walk(wine.host_path()) for name in files if MUSIC in name)


def describe(level):
    return f"RMS {to_db(level[0]):.1f} dBFS, peak {level[1]:.5f}" if level else "nothing recorded"


class Run:
    """One start of the program, closed with Alt+F4 at the end."""

    def __init__(self, display, wine, name):
        self.display, self.name = display, name
        self.started = time.monotonic()
        self.app = wine.start(program)
        self.window = display.wait_for_window(timeout=60)
        self.shown = time.monotonic()

    def agree(self):
        return harness.agree_when_opaque(results, self.display, self.window, self.shown, self.name, 15)

    def close(self):
        """Alt+F4; gives (exit code, seconds from the request to the exit)."""
        return harness.close_with_alt_f4(self.display, self.window, self.app, 30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.window and self.app.running():
            self.close()
        self.app.stop()


def fresh_vst3_folder(wine):
    shutil.rmtree(wine.host_path(*VST3), ignore_errors=True)
    os.makedirs(wine.host_path(*VST3))


# --- rows ----------------------------------------------------------------------
def file_in_folders_place(name, display, wine, pulse):
    message = "Failed to create installation directory."
    fresh_vst3_folder(wine)
    with open(wine.host_path(*FOLDER), "wb") as f:
        f.write(b"not a folder\n")
    with Run(display, wine, name) as run:
        if not results.check(f"{name}: the window appears", run.window) or not run.agree():
            return
        first, last = harness.click_install(run.display, run.window, os.path.join(shots, "1-"))
        if not results.check(f"{name}: the outcome shows on the screen and settles", first and last):
            return
        ok, seen = harness.status_shows(first, message)
        results.check(f"{name}: the status line shows '{message}' at once", ok, seen)
        kept = None
        if os.path.isfile(wine.host_path(*FOLDER)):
            with open(wine.host_path(*FOLDER), "rb") as f:
                kept = f.read()
        results.check(f"{name}: the file is untouched and nothing else was written",
                      kept == b"not a folder\n" and os.listdir(wine.host_path(*VST3)) == ["Korvane"],
                      f"{os.listdir(wine.host_path(*VST3))}, the file holds {kept!r}")
        changed = harness.pixel_difference(first, last, harness.STATUS_LINE)
        results.check(f"{name}: the message does not fade: its first sight is its last", changed == 0,
                      f"{changed} pixels of the status line changed")


def hidden_system_desktop_ini(name, display, wine, pulse):
    fresh_vst3_folder(wine)
    folder = wine.host_path(*FOLDER)
    os.mkdir(folder)
    for file_name, data in EARLIER.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
    try:
        os.setxattr(os.path.join(folder, "desktop.ini"), harness.DOS_ATTRIBUTES, b"0x6")
    except OSError as error:
        print(f"     {name}: not run, the prefix's file system keeps no user xattrs ({error})")
        return
    # What the Windows side sees, in attrib's columns: H and S.
    _, shown = wine.run(["wine", "cmd", "/c", "attrib", "C:\\" + "\\".join(FOLDER) + "\\desktop.ini"])
    if not results.check(f"{name}: Windows sees the earlier desktop.ini as hidden and system",
                         "H" in shown.split("C:")[0] and "S" in shown.split("C:")[0], shown.strip()):
        return
    with Run(display, wine, name) as run:
        if not results.check(f"{name}: the window appears", run.window) or not run.agree():
            return
        done = harness.click_install(run.display, run.window, os.path.join(shots, "2-"))
        harness.check_installed(results, name, folder, done, PATH_TEXT, ATTRIBUTES)


def unwritable_temporary_folder(name, display, wine, pulse):
    key = "HKCU\\Environment"
    saved = {}
    for variable in ("TMP", "TEMP"):
        _, out = wine.run(["wine", "reg", "query", key, "/v", variable])
        saved[variable] = out.split("REG_SZ")[-1].strip() if "REG_SZ" in out else None
        wine.run(["wine", "reg", "add", key, "/v", variable, "/d", MISSING_TEMP, "/f"])
    fresh_vst3_folder(wine)
    try:
        with pulse.record() as recorder, Run(display, wine, name) as run:
            if not results.check(f"{name}: the window appears", run.window):
                print(run.app.output())
                return
            harness.check_mute_button_look(results, display, run.window, name)
            if not run.agree():
                return
            done = harness.click_install(run.display, run.window, os.path.join(shots, "3-"))
            harness.check_installed(results, name, wine.host_path(*FOLDER), done, PATH_TEXT, None)
            heard = recorder.level(run.shown, time.monotonic())
            results.check(f"{name}: the null sink heard exact silence the whole run",
                          heard and heard[1] == 0.0, describe(heard))
            results.check(f"{name}: no music file anywhere on drive C:", not music_files(wine),
                          ", ".join(music_files(wine)))
    finally:
        for variable, value in saved.items():
            wine.run(["wine", "reg", "add", key, "/v", variable, "/d", value, "/f"] if value
                     else ["wine", "reg", "delete", key, "/v", variable, "/f"])


def closing_while_music_plays(name, display, wine, pulse):
    with pulse.record() as recorder, Run(display, wine, name) as run:
        if not results.check(f"{name}: the window appears", run.window):
            return
        heard = recorder.wait_for(lambda: recorder.first_sound(run.started, AUDIBLE), 5)
        results.check(f"{name}: the music is heard", heard,
                      f"{heard - run.shown:+.2f} s from the window appearing" if heard else "never")
        if heard:
            # Muting through Wine's audio driver: exact silence, then sound again.
            speaker = (harness.LOUDSPEAKER_BOX[0] + 15, harness.LOUDSPEAKER_BOX[1] + 15)
            display.click(run.window, *speaker)
            muted = recorder.silence_after(time.monotonic())
            results.check(f"{name}: a click on the loudspeaker gives exact silence, for the whole next second",
                          muted and muted[1] == 0.0, describe(muted))
            display.click(run.window, *speaker)
            unmuted = time.monotonic()
            back = recorder.wait_for(lambda: recorder.first_sound(unmuted, AUDIBLE), 3)
            results.check(f"{name}: a second click brings the music back", back,
                          f"after {back - unmuted:.2f} s" if back else "never")
        playing = music_files(wine)
        results.check(f"{name}: the music was extracted into the user's temporary folder",
                      len(playing) == 1 and playing[0].startswith("users/") and playing[0].endswith("/Temp/" + MUSIC + ".mp3"),
                      ", ".join(playing))
        code, seconds = run.close()
        results.check(f"{name}: Alt+F4 ends the program with exit code 0", code == 0, f"exit code {code}")
        print(f"     closing while the music played took {seconds:.2f} s", flush=True)
        left = music_files(wine)
        results.check(f"{name}: no tempAudioFile.mp3 is left", not left, ", ".join(left))


ROWS = [
    ("a file where the install folder should be", file_in_folders_place),
    ("an earlier installation with a hidden, system desktop.ini", hidden_system_desktop_ini),
    ("an unwritable temporary folder", unwritable_temporary_folder),
    ("closing while the music plays", closing_while_music_plays),
]

with PulseServer() as pulse, VirtualDisplay() as display, WinePrefix(display) as wine:
    # Wine's PulseAudio driver finds the private server through these.
    wine.env.update(pulse.env)
    for number, (name, row) in enumerate(ROWS, 1):
        if chosen and number not in chosen:
            continue
        print(f"--- row {number}: {name}", flush=True)
        started = time.monotonic()
        row(name, display, wine, pulse)
        print(f"     row {number} took {time.monotonic() - started:.1f} s", flush=True)

print(f"screenshots in {shots}")
results.finish()
