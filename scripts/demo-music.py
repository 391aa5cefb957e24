#!/usr/bin/python3
"""Writes a short piece of music as a WAV file (48000 Hz, stereo, 16 bit)
for the demo: eight seconds of four chords with bass, a plucked arpeggio, a
kick drum on every beat and a hi-hat on every half beat, so that every band of
the panel's EQ bars has something to show. The piece loops without a seam.

    demo-music.py OUT.wav
"""
import math
import random
import struct
import sys
import wave

RATE = 48000
BEAT = 0.5  # seconds (120 beats per minute)
CHORDS = [  # bass, pad notes, arpeggio notes (Hz)
    (65.41, (261.63, 329.63, 392.00), (659.26, 783.99, 1046.50, 783.99)),  # C
    (55.00, (220.00, 261.63, 329.63), (659.26, 880.00, 1046.50, 880.00)),  # Am
    (87.31, (174.61, 220.00, 261.63), (698.46, 880.00, 1046.50, 880.00)),  # F
    (98.00, (196.00, 246.94, 293.66), (587.33, 783.99, 987.77, 783.99)),  # G
]
LENGTH = int(len(CHORDS) * 4 * BEAT * RATE)


def add_note(buf, start, seconds, hz, level, decay, pan=0.5):
    """A sine with a 5 ms attack and an exponential decay (time constant
    `decay` seconds), added into the stereo buffer."""
    first = int(start * RATE)
    count = int(seconds * RATE)
    step = 2 * math.pi * hz / RATE
    attack = 0.005 * RATE
    fall = math.exp(-1.0 / (decay * RATE))
    env = level
    for i in range(count):
        n = (first + i) % LENGTH
        s = math.sin(step * i) * env * min(1.0, i / attack)
        buf[2 * n] += s * (1 - pan)
        buf[2 * n + 1] += s * pan
        env *= fall


def add_kick(buf, start, level):
    first = int(start * RATE)
    phase = 0.0
    for i in range(int(0.25 * RATE)):
        t = i / RATE
        phase += 2 * math.pi * (45 + 90 * math.exp(-t / 0.03)) / RATE
        s = math.sin(phase) * level * math.exp(-t / 0.08)
        n = (first + i) % LENGTH
        buf[2 * n] += s
        buf[2 * n + 1] += s


def add_hat(buf, start, level, rng):
    """High-passed noise (the difference of two white-noise samples) with a
    fast decay: energy mostly above 10 kHz."""
    first = int(start * RATE)
    last = 0.0
    for i in range(int(0.06 * RATE)):
        white = rng.uniform(-1.0, 1.0)
        s = (white - last) * 0.5 * level * math.exp(-i / (0.012 * RATE))
        last = white
        n = (first + i) % LENGTH
        buf[2 * n] += s * 0.7
        buf[2 * n + 1] += s


def compose():
    buf = [0.0] * (2 * LENGTH)
    rng = random.Random(7)
    for bar, (bass, pad, arpeggio) in enumerate(CHORDS):
        bar_start = bar * 4 * BEAT
        add_note(buf, bar_start, 4 * BEAT, bass, 0.30, 1.2)
        for hz in pad:
            add_note(buf, bar_start, 4 * BEAT, hz, 0.07, 1.5, pan=0.35)
        for eighth in range(8):
            hz = arpeggio[eighth % 4]
            add_note(buf, bar_start + eighth * BEAT / 2, BEAT, hz, 0.12, 0.09, pan=0.65)
            add_hat(buf, bar_start + eighth * BEAT / 2, 0.35 if eighth % 2 else 0.2, rng)
        for beat in range(4):
            add_kick(buf, bar_start + beat * BEAT, 0.45)
    return buf


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    buf = compose()
    peak = max(abs(s) for s in buf) or 1.0
    scale = 0.8 * 32767 / peak
    frames = struct.pack("<%dh" % len(buf), *(int(s * scale) for s in buf))
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
