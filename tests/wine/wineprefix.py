"""A throwaway Wine prefix for the tests that run the Windows program.

Importing this module also makes the end-to-end harness importable.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Program  # noqa: E402


class WinePrefix:
    """A throwaway Wine prefix with one persistent wineserver, so that each
    start of the program costs a fraction of a second instead of seconds."""

    def __init__(self, display):
        self.display = display
        self.folder = tempfile.mkdtemp(prefix="korvane-wine-")
        # Wine also offers the host's fonts, found through fontconfig. A Linux
        # font of the same family as the program's embedded one (Inter, which
        # scripts/make-resources installs) then wins over it, and Wine picks
        # an italic face of it. No Windows machine has the host's fonts, so
        # the prefix sees only Wine's own.
        fonts = os.path.join(self.folder, "fonts.conf")
        with open(fonts, "w") as f:
            f.write(f"<fontconfig><cachedir>{self.folder}/fontconfig</cachedir></fontconfig>\n")
        self.env = dict(display.env,
                        WINEPREFIX=os.path.join(self.folder, "prefix"),
                        # No Mono or Gecko installer prompts.
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        WINEDEBUG="-all",
                        FONTCONFIG_FILE=fonts)
        os.makedirs(self.env["WINEPREFIX"])

    def __enter__(self):
        try:
            self.run(["wineserver", "-p"])
            started = time.monotonic()
            code, output = self.run(["wineboot", "--init"], timeout=180)
            if code != 0:
                raise RuntimeError(f"wineboot --init failed with {code}:\n{output}")
            print(f"     (prefix ready after {time.monotonic() - started:.1f} s)", flush=True)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for option in ("-k", "-w"):
            self.run(["wineserver", option], timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)

    def host_path(self, *parts):
        """The Linux path of a file on the prefix's drive C:."""
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *parts)

    def run(self, args, timeout=60):
        """Runs a Wine command to its end. Its output goes to a file, not a
        pipe: the server and Wine's services outlive the command and would
        hold a pipe open."""
        with tempfile.TemporaryFile() as log:
            code = subprocess.run(args, env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT, timeout=timeout).returncode
            log.seek(0)
            return code, log.read().decode(errors="replace")

    def start(self, program):
        return Program(self.display, ["wine", program], self.env, cwd=self.folder)
