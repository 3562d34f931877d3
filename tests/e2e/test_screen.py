"""The installer screen of the real program as a user sees it: the terms with a
white scroll thumb, the Agree button fading in, and after Agree the Install
button over a ring that turns clockwise only while the mouse is on the button.
Each state is saved as a screenshot for a person to look at."""

import os
import sys
import time

import harness
from harness import Program, Results, VirtualDisplay

program = os.path.abspath(sys.argv[1])
results = Results("screen")
shots = harness.artifacts_dir("screen")
runtime = harness.private_runtime_dir()

try:
    with VirtualDisplay() as display:
        started = time.monotonic()
        app = Program(display, harness.with_own_lock([program]), {"XDG_RUNTIME_DIR": runtime})
        try:
            window = display.wait_for_window()
            if results.check("the window appears", window):
                harness.check_screen(display, window, started, time.monotonic(), results, shots)
                display.key(window, "alt+F4")
                app.wait(10)
            else:
                print(app.output())
        finally:
            app.stop()
finally:
    harness.remove_tree(runtime)
print(f"screenshots in {shots}")
results.finish()
