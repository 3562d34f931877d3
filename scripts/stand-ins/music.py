#!/usr/bin/python3
"""Synthesises the stand-in background music and the short test loop, and
writes them as MP3s laid out like the real track.

Usage: music.py TRACK_PATH SHORT_LOOP_PATH

Layout of both files: a 70-byte ID3v2.3 tag(TYER, TSSE, TBPM) followed by
MPEG-1 Layer III frames at 96 kbit/s, 48 kHz, joint stereo, each with a CRC
and each exactly 288 bytes; no Xing/Info frame and nothing after the last
frame. sox runs with -R so its noise and dither are seeded the same way
every time.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

RATE = 48000
FRAME_BYTES = 288
SAMPLES_PER_FRAME = 1152

# lame always adds one frame's worth of delay and padding, so music one frame
# shorter than the wanted frame count fills the stream with the least silence
# at the loop point.
TRACK_FRAMES = 4002
TRACK_SAMPLES = (TRACK_FRAMES - 1) * SAMPLES_PER_FRAME     # 96.024 s
BARS = 40                            # ten times round the progression
BAR = TRACK_SAMPLES / RATE / BARS    # 2.4006 s: a hair under 100 BPM
BEAT = BAR / 4
TEMPO = round(60 / BEAT)
TAIL = BAR                           # ring-out carried over the next bar
TARGET_RMS_DB = -20.0

LOOP_FRAMES = 22
LOOP_SAMPLES = (LOOP_FRAMES - 1) * SAMPLES_PER_FRAME      # 0.504 s
LOOP_HZ = 500                        # 252 whole cycles: no click at the seam

# Semitones from A4. Each chord: bass note, then four voices low to high.
PROGRESSION = [
    (-21, [-9, -5, -2, 2]),          # Cmaj7
    (-24, [-12, -9, -5, -2]),        # Am7
    (-28, [-16, -12, -9, -5]),       # Fmaj7
    (-26, [-14, -10, -7, -2]),       # G
]
ARPEGGIOS = [
    [0, 1, 2, 3, 4, 3, 2, 1],
    [0, 2, 1, 3, 2, 4, 3, 1],
]


def sox(*args):
    subprocess.run(["sox", "-R", "-V1"] + [str(a) for a in args], check=True)


def intermediate(path):
    # float keeps headroom between mixing stages
    return ["-r", RATE, "-e", "floating-point", "-b", 32, path]


def make_sounds(scratch):
    """Renders every distinct note once; returns a dict of file paths."""
    sounds = {}

    def note(key, *effects_and_synth):
        path = os.path.join(scratch, key + ".wav")
        sox("-n", "-c", 1, *intermediate(path), *effects_and_synth)
        sounds[key] = path

    pitches = set()
    for bass, voices in PROGRESSION:
        pitches.update(voices)
        pitches.add(voices[0] + 12)

    for p in sorted(pitches):
        length = 2 * BEAT
        note("pluck%d" % p, "synth", length, "pluck", "%%%d" % p,
              "lowpass", 2800, "fade", "q", 0.004, length, 1.4, "gain", -6)

    for i, (bass, voices) in enumerate(PROGRESSION):
        length = 2 * BEAT
        note("bass%d" % bass, "synth", length, "sine", "%%%d" % bass,
              "fade", "q", 0.02, length, 1.0, "gain", -4)

        length = BAR + 0.6
        synth = ["synth", length]
        for v in voices:
            synth += ["sine", "%%%d" % (v + 12)]
        # four sine channels folded to one: a soft organ-like pad
        voiced = os.path.join(scratch, "pad%d-voices.wav" % i)
        path = os.path.join(scratch, "pad%d.wav" % i)
        sox("-n", "-c", 4, *intermediate(voiced), *synth)
        sox(voiced, "-c", 1, *intermediate(path),
             "remix", "1,2,3,4", "fade", "h", 0.5, length, 0.6, "gain", -20)
        sounds["pad%d" % i] = path

    return sounds


def make_bar(scratch, sounds, index):
    """One bar plus its ring-out, as a stereo file exactly BAR + TAIL long."""
    chord = index % len(PROGRESSION)
    bass, voices = PROGRESSION[chord]
    pattern = ARPEGGIOS[(index // len(PROGRESSION)) % len(ARPEGGIOS)]
    tones = voices + [voices[0] + 12]
    inputs = []

    def place(key, start, left, right):
        inputs.extend(["-v", 1, "|sox -R -V1 '%s' -p remix 1v%.2f 1v%.2f pad %.4f"
                        % (sounds[key], left, right, start)])

    place("pad%d" % chord, 0.0, 0.8, 0.8)
    place("bass%d" % bass, 0.0, 0.9, 0.9)
    place("bass%d" % bass, 2 * BEAT, 0.9, 0.9)

    for step, tone in enumerate(pattern):
        # the arpeggio sways gently across the stereo field
        pan = 0.5 + 0.25 * (1 if step % 2 else -1)
        place("pluck%d" % tones[tone], step * BEAT / 2, 1.0 - pan + 0.25, pan + 0.25)

    path = os.path.join(scratch, "bar%02d.wav" % index)
    sox("-m", *inputs, "-c", 2, *intermediate(path), "pad", 0, BAR + TAIL, "trim", 0, BAR + TAIL)
    return path


def make_track(scratch, sounds, wav_out):
    bars = [make_bar(scratch, sounds, i) for i in range(BARS)]

    # Bars overlap by their ring-out, so even and odd bars go on two lanes
    # that are each a plain concatenation, then the lanes are mixed.
    even = os.path.join(scratch, "even.wav")
    odd = os.path.join(scratch, "odd.wav")
    sox(*bars[0::2], *intermediate(even))
    sox(*bars[1::2], *intermediate(odd), "pad", BAR)
    mixed = os.path.join(scratch, "mixed.wav")
    sox("-m", "-v", 1, even, "-v", 1, odd, *intermediate(mixed), "reverb", 35, 50, 70)

    # Fold whatever rings past the end back onto the start so the track
    # loops without a jump.
    length = "%ds" % TRACK_SAMPLES
    body = os.path.join(scratch, "body.wav")
    tail = os.path.join(scratch, "tail.wav")
    sox(mixed, *intermediate(body), "trim", 0, length)
    sox(mixed, *intermediate(tail), "trim", length)
    looped = os.path.join(scratch, "looped.wav")
    sox("-m", "-v", 1, body, "-v", 1, tail, *intermediate(looped))

    level = rms_db(looped)
    sox(looped, "-b", 16, "-e", "signed-integer", wav_out,
         "gain", "%.2f" % (TARGET_RMS_DB - level))


def rms_db(path):
    result = subprocess.run(["sox", "-R", path, "-n", "stats"], check=True,
                             capture_output=True, text=True)
    return float(re.search(r"RMS lev dB\s+(\S+)", result.stderr).group(1))


def peak_db(path):
    result = subprocess.run(["sox", "-R", path, "-n", "stats"], check=True,
                             capture_output=True, text=True)
    return float(re.search(r"Pk lev dB\s+(\S+)", result.stderr).group(1))


def encode(wav, mp3):
    # --resample 48: lame would drop to 32 kHz at this bit rate
    # -p: CRC on every frame; -t: no Xing/Info frame
    subprocess.run(["lame", "--quiet", "--resample", "48", "-b", "96", "--cbr",
                     "-m", "j", "-p", "-t", "--noreplaygain", wav, mp3], check=True)


def id3_tag(year, encoder, tempo):
    frames = b""
    for frame_id, text in (("TYER", year), ("TSSE", encoder), ("TBPM", tempo)):
        payload = b"\x00" + text.encode("latin-1")
        frames += frame_id.encode() + struct.pack(">IH", len(payload), 0) + payload

    size = len(frames)
    syncsafe = bytes(((size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F))
    return b"ID3\x03\x00\x00" + syncsafe + frames


TAG = id3_tag("2022", "LAME3.100 96kbps CBR", str(TEMPO))
assert len(TAG) == 70, len(TAG)


def check_frames(frames):
    """Every frame must be the same 288-byte MPEG-1 Layer III frame type."""
    assert len(frames) % FRAME_BYTES == 0, "frames do not tile the data"
    assert b"Xing" not in frames[:FRAME_BYTES] and b"Info" not in frames[:FRAME_BYTES]

    for pos in range(0, len(frames), FRAME_BYTES):
        header, = struct.unpack(">I", frames[pos:pos + 4])
        sync = header >> 21
        version = (header >> 19) & 3
        layer = (header >> 17) & 3
        protection = (header >> 16) & 1
        bitrate = (header >> 12) & 15
        rate = (header >> 10) & 3
        padding = (header >> 9) & 1
        mode = (header >> 6) & 3
        assert (sync, version, layer, protection, bitrate, rate, padding, mode) == \
               (0x7FF, 3, 1, 0, 7, 1, 0, 1), "frame at %d: %08x" % (pos, header)

    return len(frames) // FRAME_BYTES


def finish(mp3_in, out):
    with open(mp3_in, "rb") as f:
        frames = f.read()

    count = check_frames(frames)
    os.makedirs(os.path.dirname(out), exist_ok=True)

    with open(out, "wb") as f:
        f.write(TAG + frames)

    return count


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: music.py TRACK_PATH SHORT_LOOP_PATH")

    track_out, loop_out = sys.argv[1], sys.argv[2]

    with tempfile.TemporaryDirectory() as scratch:
        sounds = make_sounds(scratch)
        wav = os.path.join(scratch, "track.wav")
        make_track(scratch, sounds, wav)
        rms, peak = rms_db(wav), peak_db(wav)
        assert peak < -0.1, "track clips(peak %.2f dBFS)" % peak
        mp3 = os.path.join(scratch, "track.mp3")
        encode(wav, mp3)
        count = finish(mp3, track_out)
        print("%s: %d frames, %.3f s, RMS %.1f dBFS, peak %.1f dBFS"
               % (os.path.basename(track_out), count,
                  count * SAMPLES_PER_FRAME / RATE, rms, peak))

        tone = os.path.join(scratch, "tone.wav")
        sox("-n", "-r", RATE, "-c", 2, "-b", 16, tone,
             "synth", "%ds" % LOOP_SAMPLES, "sine", LOOP_HZ, "gain", -12)
        mp3 = os.path.join(scratch, "tone.mp3")
        encode(tone, mp3)
        count = finish(mp3, loop_out)
        print("%s: %d frames, %.3f s" % (os.path.basename(loop_out), count,
                                          count * SAMPLES_PER_FRAME / RATE))


if __name__ == "__main__":
    main()
