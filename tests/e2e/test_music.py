"""The background music of the real program, heard through a private
PulseAudio null sink: it plays from the start, the loudspeaker mutes it to
exact silence and brings it back, and closing removes the extracted file."""

import os
import sys
import time

import harness
from harness import Program, Results, VirtualDisplay
from pulse import PulseServer, to_db

program = os.path.abspath(sys.argv[1])
results = Results("music")
runtime = harness.private_runtime_dir()
extracted = os.path.join(runtime, "tempAudioFile.mp3")
resource = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "Trelmont mp3.mp3")

LOUDSPEAKER = (5 + 15, 315 + 15)   # the player's centre in the 500 x 350 client area
AUDIBLE = 10 ** (-50 / 20)         # RMS well above silence, far below the music's level
DRAIN = 3.0                        # at most this long for the output's buffers to play out a click
LISTEN = 1.0


def describe(level):
    return f"RMS {to_db(level[0]):.1f} dBFS, peak {level[1]:.5f}" if level else "nothing recorded"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def exercise(app, display, recorder, started):
    window = display.wait_for_window()
    shown = time.monotonic()
    if not results.check("the window appears", window):
        return

    heard = recorder.wait_for(lambda: recorder.first_sound(started, AUDIBLE), shown + 3 - time.monotonic())
    results.check("music is heard within a second of the window appearing",
                  heard and heard <= shown + 1.0,
                  f"window after {shown - started:.2f} s, first sound "
                  + (f"{heard - shown:+.2f} s from it" if heard else "never"))
    results.check("the music was extracted into the given temporary folder",
                  os.path.isfile(extracted) and read_bytes(extracted) == read_bytes(resource))

    # Mute: once the output's buffers have drained, every sample is exactly zero.
    display.click(window, *LOUDSPEAKER)
    muted = recorder.silence_after(time.monotonic(), DRAIN, LISTEN)
    results.check("one click on the loudspeaker gives exact silence, for the whole next second",
                  muted and muted[1] == 0.0, describe(muted))
    results.check("the program keeps running while muted", app.running())

    display.click(window, *LOUDSPEAKER)
    clicked = time.monotonic()
    back = recorder.wait_for(lambda: recorder.first_sound(clicked, AUDIBLE), DRAIN)
    print(f"     music again {back - clicked:.2f} s after the click" if back
          else f"     no music within {DRAIN} s of the click", flush=True)
    unmuted = recorder.level_once_recorded(back, back + LISTEN, LISTEN + 5) if back else None
    # Music never holds exact digital silence for a whole window; a mute does.
    gaps = sum(1 for _, _, peak in recorder.between(back, back + LISTEN) if peak == 0.0) if back else None
    results.check("a second click brings the music back, for the whole next second",
                  unmuted and unmuted[0] > AUDIBLE and gaps == 0,
                  describe(unmuted) + f", {gaps} windows of exact silence")

    display.key(window, "alt+F4")
    asked = time.monotonic()
    code = app.wait(10)
    closing = time.monotonic() - asked
    results.check("alt+F4 ends the program with exit code 0", code == 0, f"exit code {code}")
    # Reported, not judged: speed goals are checked in bench/.
    print(f"     closing while the music played took {closing:.2f} s", flush=True)
    left = sorted(name for name in os.listdir(runtime) if "tempAudioFile" in name)
    results.check("closing leaves no tempAudioFile.mp3 in the temporary folder", not left, ", ".join(left))


try:
    with PulseServer() as pulse, VirtualDisplay() as display, pulse.record() as recorder:
        started = time.monotonic()
        app = Program(display, harness.with_own_lock([program]), dict(pulse.env, XDG_RUNTIME_DIR=runtime))
        try:
            exercise(app, display, recorder, started)
        finally:
            if results.failed:
                print(app.output())
            app.stop()
finally:
    harness.remove_tree(runtime)

results.finish()
