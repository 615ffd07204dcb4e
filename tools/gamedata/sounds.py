"""Synthesised sound effects and music.

Effects are 16-bit mono WAV files at 22,050 Hz written with the standard
library. Music is synthesised at 44,100 Hz and encoded by `lame -t -b 128`
(no tag, the same bytes every run) into MPEG-1 Layer III.
"""

import array
import io
import math
import os
import sys
import subprocess
import tempfile
import wave

EFFECT_RATE = 22050
MUSIC_RATE = 44100


def wav_bytes(samples, rate):
    out = io.BytesIO()
    w = wave.open(out, "wb")
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    pcm = array.array("h", (max(-32767, min(32767, int(s * 32767))) for s in samples))
    if sys.byteorder != "little":
        pcm.byteswap()
    w.writeframes(pcm.tobytes())
    w.close()
    return out.getvalue()


class Noise:
    """Deterministic white noise in -1..1."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def square(phase):
    return 1.0 if (phase % 1.0) < 0.5 else -1.0


def triangle(phase):
    p = phase % 1.0
    return 4 * p - 1 if p < 0.5 else 3 - 4 * p


def sweep(seconds, f0, f1, wave_fn=square, volume=0.5, rate=EFFECT_RATE, decay=3.0):
    """A tone gliding from f0 to f1 Hz with an exponential fade."""
    n = int(seconds * rate)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / n
        f = f0 + (f1 - f0) * t
        phase += f / rate
        out.append(wave_fn(phase) * volume * math.exp(-decay * t))
    return out


def noise_burst(seconds, seed, volume=0.5, rate=EFFECT_RATE, decay=4.0, smooth=0.0):
    """Filtered noise: smooth 0 is hiss, close to 1 a rumble."""
    src = Noise(seed)
    n = int(seconds * rate)
    out = []
    y = 0.0
    for i in range(n):
        y = y * smooth + src.next() * (1 - smooth)
        out.append(y * volume * math.exp(-decay * i / n) * (1.0 / max(0.05, 1 - smooth) ** 0.5))
    return out


def mix(*tracks):
    n = max(len(t) for t in tracks)
    return [sum(t[i] for t in tracks if i < len(t)) for i in range(n)]


def concat(*tracks):
    out = []
    for t in tracks:
        out.extend(t)
    return out


def silence(seconds, rate=EFFECT_RATE):
    return [0.0] * int(seconds * rate)


def effect(samples):
    return wav_bytes(samples, EFFECT_RATE)


# Music --------------------------------------------------------------------

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note_freq(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def render_song(voices, seconds, rate=MUSIC_RATE):
    """voices: lists of (start seconds, length seconds, midi note, volume, wave function).
    Each note has a short attack and a release so that notes do not click."""
    n = int(seconds * rate)
    buf = [0.0] * n
    for voice in voices:
        for start, length, midi, volume, fn in voice:
            f = note_freq(midi)
            s0 = int(start * rate)
            count = int(length * rate)
            step = f / rate
            phase = 0.0
            for i in range(count):
                j = s0 + i
                if j >= n:
                    break
                env = min(1.0, i / 200.0) * min(1.0, (count - i) / 600.0)
                buf[j] += fn(phase) * volume * env
                phase += step
    return buf


def drum_track(pattern_times, seconds, seed, rate=MUSIC_RATE):
    """Short noise hits at the given times (seconds, volume, length)."""
    n = int(seconds * rate)
    buf = [0.0] * n
    src = Noise(seed)
    for start, volume, length in pattern_times:
        s0 = int(start * rate)
        count = int(length * rate)
        y = 0.0
        for i in range(count):
            j = s0 + i
            if j >= n:
                break
            y = y * 0.6 + src.next() * 0.4
            buf[j] += y * volume * math.exp(-6.0 * i / count)
    return buf


def mp3_bytes(samples, lame="lame"):
    """Encodes 44,100 Hz mono samples with lame into a tagless 128 kbit/s MP3."""
    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "in.wav")
        dst = os.path.join(folder, "out.mp3")
        with open(src, "wb") as f:
            f.write(wav_bytes(samples, MUSIC_RATE))
        try:
            subprocess.run([lame, "--quiet", "-t", "-b", "128", src, dst], check=True)
        except FileNotFoundError:
            raise RuntimeError("lame is missing (Debian package lame)")
        with open(dst, "rb") as f:
            return f.read()


# A small composer: a pentatonic melody over a bass line and a beat, built
# from a seed so every piece is different and every run the same.
IN_SCALE = [0, 1, 5, 7, 8]          # a dark pentatonic
YO_SCALE = [0, 2, 5, 7, 9]          # a bright one


def compose(seed, seconds, bpm, root, scale, lead=square, bass=triangle, drums=True, ending=False):
    rng = Noise(seed)
    beat = 60.0 / bpm
    lead_notes, bass_notes, hits = [], [], []
    bars = int(seconds / (4 * beat))
    degree = 5
    motif = []
    for i in range(8):
        degree = max(0, min(11, degree + int(rng.next() * 3.0)))
        motif.append((degree, 0.5 if rng.next() > -0.3 else 1.0))
    for bar in range(bars):
        t = bar * 4 * beat
        # Every other bar repeats the motif shifted, the others vary it.
        pos = 0.0
        shift = [0, 2, -1, 3][bar % 4]
        for k, (d, length) in enumerate(motif):
            if pos >= 4:
                break
            dd = d + shift
            if bar % 2 and rng.next() > 0.3:
                dd += int(rng.next() * 2.0)
            dd = max(0, min(14, dd))
            midi = root + 12 + 12 * (dd // 5) + scale[dd % 5]
            lead_notes.append((t + pos * beat, length * beat * 0.9, midi, 0.16, lead))
            pos += length
        chord = [0, 3, 4, 2][bar % 4]
        for b in range(4):
            midi = root - 12 + 12 * (chord // 5) + scale[chord % 5]
            bass_notes.append((t + b * beat, beat * 0.8, midi, 0.22, bass))
            if drums:
                hits.append((t + b * beat, 0.35 if b % 2 == 0 else 0.18, 0.09))
                hits.append((t + (b + 0.5) * beat, 0.08, 0.04))
    total = bars * 4 * beat
    if ending:
        lead_notes.append((total, beat * 3, root + 12, 0.16, lead))
        bass_notes.append((total, beat * 3, root - 12, 0.22, bass))
        total += beat * 4
    song = render_song([lead_notes, bass_notes], total)
    if drums:
        song = mix(song, drum_track(hits, total, seed + 7))
    return song
