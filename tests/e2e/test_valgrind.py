"""The Linux program started and closed under valgrind's memcheck, with the
music playing into a private PulseAudio null sink: the window is painted,
alt+F4 ends the program, and nothing is definitely lost. Findings inside JUCE
or system libraries are suppressed in tests/sanitizers/valgrind.supp, each
with its reason; the suppressions may name none of our own code, and a
definite leak or a memory error with our code on its stack fails the test.

    test_valgrind.py KorvaneInstaller [memcheck.log]

The log is kept in the test's artifacts folder unless another path is given.
"""

import os
import re
import shutil
import sys
import tempfile
import time

import harness
from harness import Program, Results, VirtualDisplay
from pulse import PulseServer

program = os.path.abspath(sys.argv[1])
root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
suppressions = os.path.join(root, "tests", "sanitizers", "valgrind.supp")
OUR_LAYERS = ("app", "installer", "files", "lookandfeel", "music", "platform")
OUR_FOLDERS = [os.path.join(root, folder) + os.sep for folder in OUR_LAYERS]
# Our classes and namespaces, for frames without source paths (a build without
# debug information, or one made from another checkout).
OUR_NAMES = re.compile(r"^(PellaneApplication|MainComponent|korvaneLNF|audiocomp|WholeFileWrite|EmbeddedTypeface"
                       r"|TermsOfUse|platform)\b")
OUR_MANGLED = ["PellaneApplication", "MainComponent", "korvaneLNF", "audiocomp", "WholeFileWrite",
               "EmbeddedTypeface", "TermsOfUse", "8platform", "platform::"]
results = Results("valgrind")

AUDIBLE = 10 ** (-50 / 20)   # RMS well above silence, far below the music's level
# Everything runs many times slower under memcheck. All the waits together
# stay inside this, well inside the test's own time limit, so a slow run ends
# with a message saying which step it was waiting for.
PATIENCE = 480
deadline = time.monotonic() + PATIENCE


def time_left():
    return max(0.0, deadline - time.monotonic())


# A suppression is matched by its frames (mangled names, object files, source
# files); one that names our code, our program file or nothing at all could
# hide our own leaks.
entries = re.findall(r"\{([^{}]*)\}", re.sub(r"#.*", "", open(suppressions).read()))
frames = [line.strip()[4:] for entry in entries for line in entry.splitlines()
          if line.strip().startswith(("fun:", "src:", "obj:"))]
ours_named = [f for f in frames if f.strip("*.") == "" or "KorvaneInstaller" in f
              or any(name in f for name in OUR_MANGLED) or any(folder in f for folder in OUR_FOLDERS)
              or any(f"/{folder}/" in f for folder in OUR_LAYERS)]
results.check("the suppressions name no code of ours and each names where it applies",
              all(re.search(r"(fun|src|obj):", entry) for entry in entries) and not ours_named,
              f"{len(entries)} suppressions" + "".join(f"; {f}" for f in ours_named))

if not shutil.which("valgrind"):
    results.check("valgrind is installed (scripts/install-deps)", False)
    results.finish()

# The log is read back, so valgrind writes it into a folder of this run's own;
# a copy is kept for people to read afterwards.
kept_log = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(harness.artifacts_dir("valgrind"),
                                                                               "memcheck.log")
scratch = tempfile.mkdtemp(prefix="korvane-valgrind-")
log = os.path.join(scratch, "memcheck.log")
runtime = harness.private_runtime_dir()

memcheck = ["valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
            "--errors-for-leak-kinds=definite", "--num-callers=40", "--fullpath-after=",
            "-v", f"--suppressions={suppressions}", f"--log-file={log}"]


def records(text):
    """Each of valgrind's reports: (heading, [frames]), the frames as printed."""
    found, current = [], None
    for line in text.splitlines():
        body = re.sub(r"^==\d+== ?", "", line)
        frame = re.match(r"\s+(?:at|by) 0x[0-9A-F]+: (.*)", body)
        if frame and current is not None:
            current[1].append(frame.group(1))
        elif body.strip() and not body.startswith(" "):
            current = (body.strip(), [])
            found.append(current)
        else:
            current = None if not body.strip() else current
    return [r for r in found if r[1]]


def ours(frames):
    return [f for f in frames if any(folder in f for folder in OUR_FOLDERS) or OUR_NAMES.match(f)]


def describe(record):
    heading, frames = record
    shown = ours(frames)[:2] or frames[:4]
    return heading + "\n        " + "\n        ".join(shown)


def give_up(app, step):
    """Ends a run that ran out of time, with what the program and valgrind said."""
    app.stop()
    print(f"{step}: gave up after {PATIENCE} s in all", flush=True)
    print(app.output()[-3000:])
    print(open(log, errors="replace").read()[-3000:] if os.path.exists(log) else "no valgrind log")
    harness.keep_artifact(log, kept_log)
    harness.remove_tree(runtime)
    harness.remove_tree(scratch)
    results.finish()


with PulseServer() as pulse, VirtualDisplay() as display, pulse.record() as recorder:
    started = time.monotonic()
    command = harness.with_own_lock(memcheck + [program])
    app = Program(display, command, dict(pulse.env, XDG_RUNTIME_DIR=runtime))
    window = display.wait_for_window(timeout=time_left())
    if not results.check("the window appears under valgrind", window,
                         f"after {time.monotonic() - started:.1f} s"):
        give_up(app, "waiting for the window")

    painted = display.wait_for_first_frame(window, time_left())
    if not results.check("the first frame is painted", painted, f"after {time.monotonic() - started:.1f} s"):
        give_up(app, "waiting for the first frame")
    # Closed only once the audio thread is pulling the music.
    heard = recorder.wait_for(lambda: recorder.first_sound(started, AUDIBLE), time_left())
    if not results.check("the music is heard", heard, f"after {heard - started:.1f} s" if heard else "never"):
        give_up(app, "waiting for the music")

    display.key(window, "alt+F4")
    asked = time.monotonic()
    code = app.wait(max(time_left(), 30))
    results.check("alt+F4 ends the program with exit code 0", code == 0,
                  f"exit code {code} after {time.monotonic() - asked:.1f} s")
    output = app.output()
    app.stop()

text = open(log, errors="replace").read() if os.path.exists(log) else ""
heap = re.search(r"total heap usage: ([\d,]+) allocs", text)
leaks_checked = "LEAK SUMMARY" in text or "All heap blocks were freed" in text
results.check("valgrind followed the program to its end and checked its heap",
              heap and int(heap.group(1).replace(",", "")) > 0 and leaks_checked,
              f"{heap.group(1) if heap else 'no'} allocations")

reports = records(text)
lost = [r for r in reports if "definitely lost in loss record" in r[0]]
errors = [r for r in reports if "lost in loss record" not in r[0]]


def listing(found):
    return "".join("\n      " + describe(r) for r in found)


results.check("no block definitely lost in our own code", not [r for r in lost if ours(r[1])],
              listing([r for r in lost if ours(r[1])]))
summary = re.search(r"definitely lost: ([\d,]+) bytes in ([\d,]+) blocks", text)
results.check("nothing definitely lost that the suppressions do not explain",
              (summary is None and "All heap blocks were freed" in text)
              or (summary is not None and summary.group(1) == "0"),
              (summary.group(0) if summary else "") + listing(lost))
results.check("no memory error with our own code on its stack", not [r for r in errors if ours(r[1])],
              listing([r for r in errors if ours(r[1])]))
results.check("JUCE's own leak detector and assertions stay quiet",
              "Leaked objects detected" not in output and "JUCE Assertion failure" not in output,
              "" if "Leaked objects detected" not in output and "JUCE Assertion failure" not in output
              else output.strip()[-500:])

used = re.findall(r"used_suppression:\s+(\d+) (.+?) \S+:\d+ ", text)
for count, name in used:
    print(f"     suppressed {count} x {name}", flush=True)
error_summary = re.search(r"ERROR SUMMARY: .*", text)
print(f"     {error_summary.group(0) if error_summary else 'no ERROR SUMMARY in the log'}", flush=True)

harness.keep_artifact(log, kept_log)
harness.remove_tree(runtime)
harness.remove_tree(scratch)
results.finish()
