"""The Linux program under fault, one row per fault: an unwritable temporary
folder, no audio server, a file size limit hit while writing the module, a
second start on the installation-ready screen, and many start/close cycles.

Every run has its own mount namespace: tmpfs over /var/tmp (the framework's
single-instance lock lives there, so runs elsewhere on the machine never meet
these) and over the VST3 folder. The test reads the namespace's files through
/proc/PID/root. Needs root for the mounts.

    test_faults.py KorvaneInstaller [row number ...]
"""

import os
import statistics
import sys
import tempfile
import time
import uuid

import harness
from harness import (NEUTRAL, SCREEN_CENTRE, Program, Results, VirtualDisplay,
                     wait_until)
from pulse import ALSA_ROUTE, CLIENT_CONF, PulseServer, to_db

if os.geteuid() != 0:
    print("faults: SKIPPED, not run: private mounts need root")
    sys.exit(77)

program = os.path.abspath(sys.argv[1])
chosen = {int(n) for n in sys.argv[2:]}
results = Results("faults")
shots = harness.artifacts_dir("faults")

VST3 = "/usr/local/lib/vst3"
PATH_TEXT = "FILE PATH - " + VST3 + "/Korvane"
COPY_FAILED = "Failed to copy the VST file."
CYCLES = 50
# Every process of these runs carries it, so that a leftover is found even
# after it has been handed to init.
MARKER = "KORVANE_FAULT_RUN=" + uuid.uuid4().hex

EARLIER = {"Orbanel.vst3": b"an earlier module\n" * 4096, "korvane_icon.ico": b"an earlier icon",
           "desktop.ini": b"[.ShellClassInfo]\r\nIconFile=old.ico\r\n"}


# --- running the program -------------------------------------------------------
class Run:
    """One start of the program in a namespace of its own."""

    def __init__(self, display, env, before="", wrapper=()):
        self.scratch = tempfile.mkdtemp(prefix="korvane-namespace-")
        key, value = MARKER.split("=")
        self.started = time.monotonic()
        self.app = Program(display, [*wrapper, "unshare", "--mount", "--propagation", "private",
                                     "sh", "-c", harness.PRIVATE_MOUNTS, "sh", self.scratch, before,
                                     program], dict(env, **{key: value}))
        self.display = display
        self.window = None

    def wait_for_window(self):
        self.window = self.display.wait_for_window()
        self.shown = time.monotonic()
        return self.window

    def windows(self):
        """Every visible window of the program, a message box included."""
        out = self.display.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.proc.pid)], check=False)
        return [int(w) for w in out.split()]

    def root(self, path):
        return f"/proc/{self.app.proc.pid}/root{path}"

    def agree(self, name):
        return harness.agree_when_opaque(results, self.display, self.window, self.shown, name, 10)

    def close(self):
        """Alt+F4; gives (exit code, seconds from the request to the exit)."""
        return harness.close_with_alt_f4(self.display, self.window, self.app, 15)

    def end(self):
        if self.window and self.app.running():
            self.close()
        self.app.stop()
        os.rmdir(self.scratch)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def folder_contents(path):
    return sorted(os.path.relpath(os.path.join(base, name), path)
                  for base, dirs, files in os.walk(path) for name in dirs + files)


def marked_processes():
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if MARKER.encode() in read(f"/proc/{pid}/environ").split(b"\0"):
                found.append(f"{pid} {read(f'/proc/{pid}/cmdline').replace(bytes(1), b' ').decode().strip()}")
        except OSError:
            pass
    return found


# --- rows ----------------------------------------------------------------------
def unwritable_temporary_folder(name, display, pulse):
    runtime = harness.private_runtime_dir()
    # A read-only file system: even root cannot write there.
    run = Run(display, dict(pulse.env, XDG_RUNTIME_DIR=runtime),
              before=f'mount -t tmpfs -o ro,mode=700 tmpfs "{runtime}"')
    try:
        with pulse.record() as recorder:
            if not results.check(f"{name}: the window appears", run.wait_for_window()):
                return
            mounts = read(f"/proc/{run.app.proc.pid}/mountinfo").decode().splitlines()
            results.check(f"{name}: the program's temporary folder is a read-only mount",
                          any(line.split()[4] == runtime and line.split()[5].startswith("ro") for line in mounts))
            results.check(f"{name}: the program shows no window but its own (no message)",
                          run.windows() == [run.window], f"windows {run.windows()}")

            harness.check_mute_button_look(results, display, run.window, name)

            if not run.agree(name):
                return
            done = harness.click_install(run.display, run.window, os.path.join(shots, "1-"))
            harness.check_installed(results, name, run.root(VST3 + "/Korvane"), done, PATH_TEXT, None)
            left = os.listdir(run.root(runtime))
            results.check(f"{name}: nothing was written to the temporary folder", not left, ", ".join(left))

            heard = recorder.level(run.started + 0.5, time.monotonic())
            results.check(f"{name}: the null sink heard exact silence the whole run",
                          heard and heard[1] == 0.0,
                          f"RMS {to_db(heard[0]):.1f} dBFS, peak {heard[1]:.5f}" if heard else "nothing recorded")
    finally:
        run.end()
        harness.remove_tree(runtime)


def no_audio_server(name, display, pulse):
    # ALSA's default device goes to a PulseAudio socket that nobody serves.
    folder = tempfile.mkdtemp(prefix="korvane-nosound-")
    runtime = harness.private_runtime_dir()
    for file_name, text in (("client.conf", CLIENT_CONF), ("asound.conf", ALSA_ROUTE)):
        with open(os.path.join(folder, file_name), "w") as f:
            f.write(text)
    env = {"PULSE_SERVER": f"unix:{folder}/nobody-listens", "PULSE_CLIENTCONFIG": f"{folder}/client.conf",
           "PULSE_COOKIE": f"{folder}/cookie", "XDG_RUNTIME_DIR": runtime,
           "ALSA_CONFIG_PATH": f"/usr/share/alsa/alsa.conf:{folder}/asound.conf"}
    run = Run(display, env)
    try:
        if not results.check(f"{name}: the window appears", run.wait_for_window(),
                             f"after {time.monotonic() - run.started:.2f} s"):
            print(run.app.output())
            return
        if not run.agree(name):
            return
        results.check(f"{name}: the program shows no window but its own (no message)",
                      run.windows() == [run.window], f"windows {run.windows()}")
        code, seconds = run.close()
        results.check(f"{name}: alt+F4 ends the program with exit code 0", code == 0, f"exit code {code}")
        # Reported, not judged: the framework's bounded wait for an audio
        # thread that never came is expected here.
        print(f"     closing without an audio server took {seconds:.2f} s", flush=True)
        if code != 0:
            print(run.app.output())
    finally:
        run.end()
        harness.remove_tree(folder)
        harness.remove_tree(runtime)


def size_limit(name, display, pulse):
    limit = 4 * 1024 * 1024
    runtime = harness.private_runtime_dir()
    # An ignored SIGXFSZ stays ignored across exec: the write fails with EFBIG
    # instead of the signal ending the program.
    run = Run(display, dict(pulse.env, XDG_RUNTIME_DIR=runtime), before="trap '' XFSZ",
              wrapper=["prlimit", f"--fsize={limit}", "--"])
    try:
        if not results.check(f"{name}: the window appears", run.wait_for_window()):
            print(run.app.output())
            return
        pid = run.app.proc.pid
        limits = next(line for line in read(f"/proc/{pid}/limits").decode().splitlines() if "file size" in line)
        ignored = next(line for line in read(f"/proc/{pid}/status").decode().splitlines() if line.startswith("SigIgn"))
        results.check(f"{name}: the program runs with a {limit}-byte file size limit and SIGXFSZ ignored",
                      limits.split()[3] == str(limit) and int(ignored.split()[1], 16) & (1 << (25 - 1)),
                      " ".join(limits.split()) + "; " + " ".join(ignored.split()))
        folder = run.root(VST3 + "/Korvane")
        os.mkdir(folder)
        for file_name, data in EARLIER.items():
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)

        # The mouse stays on the Install button: while the timer runs the ring turns under it.
        if not run.agree(name):
            return
        display.click(run.window, *SCREEN_CENTRE)
        first, seen = display.wait_for_client_image(run.window, harness.outcome_shown, 15, quick=True)
        first.save(os.path.join(shots, "3-after-install.png"))
        if not results.check(f"{name}: the outcome shows in the status line", seen):
            return
        still = display.wait_for_still_frame(run.window, 5, still=1.0)
        ok, seen = harness.status_shows(first, COPY_FAILED)
        results.check(f"{name}: the status line shows '{COPY_FAILED}'", ok, seen)
        found = {n: read(os.path.join(folder, n)) for n in os.listdir(folder)}
        results.check(f"{name}: the earlier installation is intact and no temporary file is left",
                      found == EARLIER,
                      ", ".join(f"{n} {len(d)} bytes{'' if EARLIER.get(n) == d else ' (changed or new)'}"
                                for n, d in sorted(found.items())))
        results.check(f"{name}: the animation stands still with the mouse on the Install button", still,
                      "the screen never stood still for a second")
    finally:
        run.end()
        harness.remove_tree(runtime)


def second_start(name, display, pulse):
    runtime = harness.private_runtime_dir()
    env = dict(pulse.env, XDG_RUNTIME_DIR=runtime)
    run = Run(display, env)
    try:
        if not results.check(f"{name}: the first window appears", run.wait_for_window()):
            print(run.app.output())
            return
        if not run.agree(name):
            return
        display.move_mouse(run.window, *NEUTRAL)
        before = display.wait_for_still_frame(run.window, 5)
        if not results.check(f"{name}: the screen settles after Agree", before):
            return
        geometry = display.geometry(run.window)

        # The same mount namespace, so the same lock in its /var/tmp.
        key, value = MARKER.split("=")
        second = Program(display, harness.beside(run.app, [program]), dict(env, **{key: value}))
        asked = time.monotonic()
        code = second.wait(10)
        took = time.monotonic() - asked
        windows = []
        for _ in range(5):
            time.sleep(0.1)
            windows.append(len(display.find_windows()))
        second.stop()
        results.check(f"{name}: the second start exits with code 0 at once", code == 0 and took < 5,
                      f"exit code {code} after {took:.2f} s")
        results.check(f"{name}: the second start shows no window", set(windows) == {1},
                      f"installer windows seen: {windows}")
        after = display.grab_client(run.window)
        changed = harness.pixel_difference(before, after)
        results.check(f"{name}: the first window is unchanged",
                      run.app.running() and display.geometry(run.window) == geometry and changed == 0,
                      f"{changed} pixels changed, geometry {display.geometry(run.window)}")
    finally:
        run.end()
        harness.remove_tree(runtime)


def cycles(name, display, pulse):
    runtime = harness.private_runtime_dir()
    env = dict(pulse.env, XDG_RUNTIME_DIR=runtime)
    closes, problems = [], []
    try:
        for number in range(1, CYCLES + 1):
            run = Run(display, env)
            try:
                if not run.wait_for_window():
                    problems.append(f"cycle {number}: no window")
                    continue
                # Else "nothing left behind" below would pass untested.
                if not os.path.isfile(os.path.join(runtime, "tempAudioFile.mp3")):
                    problems.append(f"cycle {number}: no music extracted while the window was up")
                code, seconds = run.close()
                closes.append(seconds)
                if code != 0:
                    problems.append(f"cycle {number}: exit code {code}")
            finally:
                run.end()
        results.check(f"{name}: every cycle showed the window, extracted the music and ended with exit code 0",
                      not problems,
                      "; ".join(problems[:5]) or f"closes took {min(closes):.2f} to {max(closes):.2f} s, "
                      f"median {statistics.median(closes):.2f} s")
        # Not ours: the framework asks gsettings for the desktop's scale, and
        # its dconf back end keeps a "dconf" folder there; the sound client
        # may keep a "pulse" folder.
        left = folder_contents(runtime)
        ours = [n for n in left if n.split("/")[0] not in ("dconf", "pulse")]
        results.check(f"{name}: nothing left in the temporary folder but dconf's and the sound client's own",
                      not ours, f"found {left}")
        wait_until(lambda: not marked_processes(), 2)
        strays = marked_processes()
        results.check(f"{name}: no process of these runs is left", not strays, "; ".join(strays))
    finally:
        harness.remove_tree(runtime)


ROWS = [
    ("an unwritable temporary folder", unwritable_temporary_folder),
    ("no audio server", no_audio_server),
    ("a file size limit below the module's size", size_limit),
    ("a second start on the installation-ready screen", second_start),
    (f"{CYCLES} start/close cycles", cycles),
]

real_before = folder_contents(VST3) if os.path.isdir(VST3) else None
with PulseServer() as pulse, VirtualDisplay() as display:
    for number, (name, row) in enumerate(ROWS, 1):
        if chosen and number not in chosen:
            continue
        print(f"--- row {number}: {name}", flush=True)
        started = time.monotonic()
        row(name, display, pulse)
        print(f"     row {number} took {time.monotonic() - started:.1f} s", flush=True)
real_after = folder_contents(VST3) if os.path.isdir(VST3) else None
results.check(f"the machine's own {VST3} is untouched", real_after == real_before)
print(f"screenshots in {shots}")
results.finish()
