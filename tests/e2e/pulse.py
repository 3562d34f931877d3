"""A private PulseAudio server for the tests: one null sink, reached by the
program through ALSA's pulse plug-in, and a recorder of what the sink plays.

    with PulseServer() as pulse:
        program = Program(display, [path], pulse.env)
        with pulse.record() as recorder:
            ...
            recorder.level(start, end)   # RMS and peak of what was played

Nothing here touches the user's own sound server, home folder or ALSA setup:
the server, its socket, cookie, client settings and the ALSA configuration
all live in a temporary folder that goes with the server.
"""

import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48000
CHANNELS = 2
SINK = "korvane_test_sink"
WINDOW_SECONDS = 0.05

# What a client needs to find this server and no other, and never to start one.
CLIENT_CONF = "autospawn = no\n"

# ALSA's own configuration first, then "default" routed to the server. Naming
# the route here rather than relying on the distribution's hook keeps it from
# depending on how the machine's ALSA is set up.
ALSA_ROUTE = """pcm.!default {
    type pulse
}
ctl.!default {
    type pulse
}
"""


class PulseServer:
    """Starts PulseAudio as the invoking user (root included) on a private
    socket, with a 48 kHz stereo null sink as the default sink."""

    def __init__(self):
        self.folder = None
        self.proc = None
        self.log = None
        self.env = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-pulse-")
        os.chmod(self.folder, 0o700)
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        socket = os.path.join(runtime, "native")
        client_conf = self._write("client.conf", CLIENT_CONF)
        alsa_conf = self._write("asound.conf", ALSA_ROUTE)

        self.env = {
            "PULSE_SERVER": f"unix:{socket}",
            "PULSE_CLIENTCONFIG": client_conf,
            "PULSE_COOKIE": os.path.join(self.folder, "cookie"),
            "ALSA_CONFIG_PATH": f"/usr/share/alsa/alsa.conf:{alsa_conf}",
        }
        server_env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=runtime,
                          XDG_CONFIG_HOME=self.folder, PULSE_RUNTIME_PATH=runtime,
                          PULSE_STATE_PATH=self.folder, **self.env)
        server_env.pop("DISPLAY", None)
        server_env.pop("DBUS_SESSION_BUS_ADDRESS", None)

        # Without norewinds the null sink rewinds the program's stream: playback
        # stalls for seconds and is then pulled many times faster than real time.
        self.log = open(os.path.join(self.folder, "pulseaudio.log"), "w+")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--system=false", "--disallow-exit",
             "--exit-idle-time=-1", "--use-pid-file=false", "--disable-shm=true",
             "--log-target=stderr",
             "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
             "-L", f"module-null-sink sink_name={SINK} rate={RATE} channels={CHANNELS} norewinds=1"],
            env=server_env, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if not self._wait_ready():
            log = self.server_log()
            self.__exit__(None, None, None)
            raise RuntimeError("PulseAudio did not start:\n" + log)
        self.pactl("set-default-sink", SINK)
        return self

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.log:
            self.log.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def _write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def _client_env(self):
        return dict(os.environ, **self.env)

    def _wait_ready(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            result = subprocess.run(["pactl", "list", "short", "sinks"], env=self._client_env(),
                                    capture_output=True, text=True)
            if result.returncode == 0 and SINK in result.stdout:
                return True
            time.sleep(0.05)
        return False

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self._client_env(), capture_output=True,
                              text=True, check=True).stdout

    def server_log(self):
        self.log.seek(0)
        return self.log.read()

    def record(self):
        """A recorder of the sink's monitor, as a context manager."""
        return Recorder(self._client_env())


class Recorder:
    """Records the null sink's monitor and keeps the RMS and peak of every
    50 ms window with the time (time.monotonic) at which the window arrived."""

    def __init__(self, env):
        self.env = env
        self.windows = []       # (arrival time, rms, peak), peak and rms as fractions of full scale
        self.lock = threading.Lock()

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["parec", f"--device={SINK}.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             f"--channels={CHANNELS}", "--latency-msec=10"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # parec has connected once the first window arrives.
        deadline = time.monotonic() + 5
        while not self.windows and time.monotonic() < deadline:
            time.sleep(0.01)
        if not self.windows:
            self.__exit__()
            raise RuntimeError("parec recorded nothing from the null sink's monitor")
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.thread.join(5)

    def _read(self):
        size = int(RATE * WINDOW_SECONDS) * CHANNELS * 2
        while True:
            data = self._read_exactly(size)
            if data is None:
                return
            arrived = time.monotonic()
            samples = array.array("h", data)
            if sys.byteorder != "little":
                samples.byteswap()
            peak = max(abs(s) for s in samples) / 32768
            rms = math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768
            with self.lock:
                self.windows.append((arrived, rms, peak))

    def _read_exactly(self, size):
        chunks = []
        while size > 0:
            chunk = self.proc.stdout.read(size)
            if not chunk:
                return None
            chunks.append(chunk)
            size -= len(chunk)
        return b"".join(chunks)

    def between(self, start, end):
        """The windows that arrived between two times."""
        with self.lock:
            return [w for w in self.windows if start <= w[0] <= end]

    def level(self, start, end):
        """(rms, peak) of everything that arrived between two times; None when
        the recording does not cover that time, so that a recorder that stopped
        is never taken for silence."""
        windows = self.between(start, end)
        if len(windows) < 0.8 * (end - start) / WINDOW_SECONDS:
            return None
        return (math.sqrt(sum(w[1] ** 2 for w in windows) / len(windows)),
                max(w[2] for w in windows))

    def first_sound(self, after, threshold):
        """When the first window louder than threshold (RMS) arrived after a time."""
        with self.lock:
            for arrived, rms, _ in self.windows:
                if arrived >= after and rms > threshold:
                    return arrived
        return None

    def first_silence(self, after):
        """When the first window of exact digital silence arrived after a time."""
        with self.lock:
            for arrived, _, peak in self.windows:
                if arrived >= after and peak == 0.0:
                    return arrived
        return None

    def silence_after(self, clicked, drain=3.0, listen=1.0):
        """After a mute: waits up to drain seconds for the first window of
        exact silence, says how long it took, and gives level() of the listen
        seconds from there once they are recorded; None if silence never came."""
        silent = self.wait_for(lambda: self.first_silence(clicked), drain)
        print(f"     exact silence {silent - clicked:.2f} s after the click" if silent
              else f"     no exact silence within {drain} s of the click", flush=True)
        return self.level_once_recorded(silent, silent + listen, listen + 5) if silent else None

    def level_once_recorded(self, start, end, timeout):
        """level(start, end) once the recording reaches end; None if it does
        not within timeout."""
        def reached():
            with self.lock:
                return self.windows and self.windows[-1][0] >= end
        return self.level(start, end) if self.wait_for(reached, timeout) else None

    def wait_for(self, predicate, timeout):
        """Waits until predicate() is true; gives its last value."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value or time.monotonic() >= deadline:
                return value
            time.sleep(0.02)


def to_db(fraction):
    return 20 * math.log10(fraction) if fraction > 0 else float("-inf")
