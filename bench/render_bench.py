"""CPU time per second of display while the ring turns: the installer screen
against a bare JUCE window that draws the same two pictures at the same rate.
Both run in the same virtual display in the same session; prints the medians
and their ratio as a table row."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Program, VirtualDisplay  # noqa: E402

installer, bare = (os.path.abspath(p) for p in sys.argv[1:3])
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
window_seconds = 5.0
ticks_per_second = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks_per_second


def measure(program):
    start_cpu, start = cpu_seconds(program.proc.pid), time.monotonic()
    time.sleep(window_seconds)
    return (cpu_seconds(program.proc.pid) - start_cpu) / (time.monotonic() - start)


def installer_turning(display):
    runtime = harness.private_runtime_dir()
    program = Program(display, harness.with_own_lock([installer]), {"XDG_RUNTIME_DIR": runtime})
    window = display.wait_for_window()
    if not display.wait_for_first_frame(window):
        raise RuntimeError("the installer never painted its window")
    display.click(window, 250, 326)           # Agree takes clicks before it is visible
    display.move_mouse(window, *harness.NEUTRAL)
    if not harness.wait_for_ready_screen(display, window):
        raise RuntimeError("Agree did not bring up the Install button")
    display.move_mouse(window, 250, 60)       # over the Install button: the ring turns
    if not display.wait_for_client_image(window, harness.logo_is_grey, 5, quick=True)[1]:
        raise RuntimeError("the Install button does not show the mouse over it")
    value = measure(program)
    program.stop()
    harness.remove_tree(runtime)
    return value


def bare_window(display):
    program = Program(display, [bare])
    window = display.wait_for_window("Bare Window")
    if not window or not display.wait_for_first_frame(window):
        raise RuntimeError("the bare window never painted")
    value = measure(program)
    program.stop()
    return value


with VirtualDisplay() as display:
    ours, theirs = [], []
    for _ in range(rounds):
        ours.append(installer_turning(display))
        theirs.append(bare_window(display))

# A tab-separated row as bench/run collects them: measure, program, yardstick,
# ratio, goal, whether the goal is met.
ratio = statistics.median(ours) / statistics.median(theirs)
print("\t".join(["screen drawing, ring turning (Linux)",
                 f"{statistics.median(ours):.3f} CPU s/s",
                 f"same pictures in a bare window {statistics.median(theirs):.3f} CPU s/s",
                 f"{ratio:.2f}", "<= 1.3x", "yes" if ratio <= 1.3 else "NO"]))
