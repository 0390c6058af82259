"""A small synthesiser of our own, the three music loops and the effect clips.

Organisation: oscillators and envelopes, instruments built from them, a drum kit from
noise and pitched sines, echo and reverb that wrap around the loop so it repeats without
a seam, then the scores (melody, chords, bass, beat) and the effects.
"""

import math

import numpy as np

from .registry import add_sound

RATE = 22050
PEAK = 0.89  # about -1 dBFS: mixes are scaled to this so nothing clips


def t_axis(seconds):
    return np.arange(int(round(seconds * RATE))) / RATE


def midi_hz(n):
    return 440.0 * 2.0 ** ((n - 69) / 12.0)


def env_adsr(n, attack, decay, sustain, release, hold=None):
    """Attack, decay to the sustain level, hold, release; times in seconds."""
    total = n / RATE
    hold = max(0.0, total - attack - decay - release) if hold is None else hold
    t = np.arange(n) / RATE
    e = np.interp(t, [0, attack, attack + decay, attack + decay + hold, attack + decay + hold + release], [0, 1, sustain, sustain, 0])
    return e


def env_exp(n, tau):
    return np.exp(-np.arange(n) / (RATE * tau))


def additive(freq, seconds, partials, vibrato=0.0, vib_rate=5.0):
    t = t_axis(seconds)
    phase = 2 * math.pi * freq * t
    if vibrato:
        phase = phase + vibrato * np.sin(2 * math.pi * vib_rate * t) * np.clip(t * 3, 0, 1)
    out = np.zeros_like(t)
    for k, amp in partials:
        if freq * k < RATE / 2 - 500:
            out += amp * np.sin(k * phase)
    return out


def fft_filter(x, low=None, high=None):
    """Zero-phase band filter in the frequency domain, with soft edges."""
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / RATE)
    gain = np.ones_like(f)
    if high is not None:
        gain *= 1 / (1 + (f / high) ** 4)
    if low is not None:
        gain *= 1 / (1 + (low / np.maximum(f, 1e-3)) ** 4)
    return np.fft.irfft(spec * gain, len(x))


def noise(rng, seconds):
    return rng.uniform(-1, 1, int(round(seconds * RATE)))


# Instruments: each returns the samples of one note.


def mallet(freq, seconds, vel):
    n = int(round(max(seconds, 0.6) * RATE))
    body = additive(freq, n / RATE, [(1, 1.0), (4.0, 0.35), (10.0, 0.08)])
    e = env_exp(n, 0.35) * np.minimum(1, np.arange(n) / (0.004 * RATE))
    bright = additive(freq, n / RATE, [(4.0, 0.3)]) * env_exp(n, 0.05)
    return vel * (body * e + bright)


def flute(freq, seconds, vel):
    n = int(round((seconds + 0.25) * RATE))
    tone = additive(freq, n / RATE, [(1, 1.0), (2, 0.25), (3, 0.12)], vibrato=0.012 * 2 * math.pi * 5, vib_rate=5.0)
    return vel * tone * env_adsr(n, 0.06, 0.1, 0.8, 0.25, hold=max(0.0, seconds - 0.16))


def chip(freq, seconds, vel):
    n = int(round((seconds + 0.08) * RATE))
    odd = [(k, 1.0 / k) for k in range(1, 14, 2)]
    a = additive(freq, n / RATE, odd)
    b = additive(freq * 1.004, n / RATE, odd)
    return vel * 0.5 * (a + b) * env_adsr(n, 0.005, 0.08, 0.65, 0.07, hold=max(0.0, seconds - 0.085))


def bass(freq, seconds, vel):
    n = int(round((seconds + 0.05) * RATE))
    tone = additive(freq, n / RATE, [(1, 1.0), (2, 0.45), (3, 0.2), (4, 0.08)])
    return vel * tone * env_adsr(n, 0.004, 0.12, 0.6, 0.05, hold=max(0.0, seconds - 0.124)) * (0.6 + 0.4 * env_exp(n, 0.08))


def pad(freq, seconds, vel):
    n = int(round((seconds + 0.6) * RATE))
    saw = [(k, 1.0 / k) for k in range(1, 7)]
    tone = sum(additive(freq * d, n / RATE, saw) for d in (0.996, 1.0, 1.004)) / 3
    return vel * tone * env_adsr(n, 0.4, 0.3, 0.75, 0.6, hold=max(0.0, seconds - 0.7))


def pluck(freq, seconds, vel, rng):
    """A plucked string (Karplus-Strong), for the arpeggios and the bow's twang."""
    n = int(round(max(seconds, 0.5) * RATE))
    period = max(2, int(round(RATE / freq)))
    buf = rng.uniform(-1, 1, period)
    out = np.empty(n)
    # A block of one period at a time: each period is the average of the last one, shifted.
    pos = 0
    while pos < n:
        m = min(period, n - pos)
        out[pos : pos + m] = buf[:m]
        buf = 0.996 * 0.5 * (buf + np.roll(buf, -1))
        pos += m
    return vel * out


# Drums.


def kick(vel=1.0):
    n = int(0.35 * RATE)
    t = np.arange(n) / RATE
    f = 45 + 90 * np.exp(-t / 0.03)
    phase = 2 * math.pi * np.cumsum(f) / RATE
    return vel * np.sin(phase) * env_exp(n, 0.12)


def snare(rng, vel=1.0):
    n = int(0.22 * RATE)
    body = np.sin(2 * math.pi * 185 * np.arange(n) / RATE) * env_exp(n, 0.04)
    hiss = fft_filter(noise(rng, n / RATE), low=1500, high=8000) * env_exp(n, 0.07)
    return vel * (0.5 * body + 0.9 * hiss)


def hat(rng, vel=1.0, open_=False):
    n = int((0.25 if open_ else 0.06) * RATE)
    return vel * fft_filter(noise(rng, n / RATE), low=6000) * env_exp(n, 0.08 if open_ else 0.015)


def clap(rng, vel=1.0):
    n = int(0.2 * RATE)
    x = fft_filter(noise(rng, n / RATE), low=900, high=5000)
    e = np.zeros(n)
    for k in range(3):
        s = int(k * 0.011 * RATE)
        e[s:] += env_exp(n - s, 0.012 if k < 2 else 0.06)
    return vel * x * e


def tom(freq, vel=1.0):
    n = int(0.3 * RATE)
    t = np.arange(n) / RATE
    f = freq * (1 + 0.5 * np.exp(-t / 0.04))
    return vel * np.sin(2 * math.pi * np.cumsum(f) / RATE) * env_exp(n, 0.1)


# Mixing: notes are laid on a loop buffer; what runs past the end wraps round to the start.


class Loop:
    def __init__(self, bpm, beats):
        self.beat = 60.0 / bpm
        self.n = int(round(beats * self.beat * RATE))
        self.buses = {}

    def add(self, bus, at_beat, samples, gain=1.0):
        buf = self.buses.setdefault(bus, np.zeros(self.n))
        start = int(round(at_beat * self.beat * RATE)) % self.n
        pos = 0
        while pos < len(samples):
            m = min(len(samples) - pos, self.n - start)
            buf[start : start + m] += gain * samples[pos : pos + m]
            pos += m
            start = 0

    def bus(self, name):
        return self.buses.get(name, np.zeros(self.n))


def circular(x, fn):
    """Runs an effect over three copies and keeps the middle one: the steady state of the loop."""
    y = fn(np.concatenate([x, x, x]))
    return y[len(x) : 2 * len(x)]


def echo(x, seconds, feedback, mix):
    d = int(round(seconds * RATE))
    y = x.copy()
    for start in range(d, len(y), d):
        end = min(start + d, len(y))
        y[start:end] += feedback * y[start - d : end - d]
    return x + mix * (y - x)


def reverb(x, mix=0.25, size=1.0):
    """Four parallel feedback combs and a touch of damping: a small room."""
    wet = np.zeros_like(x)
    for ms, g in ((29.7, 0.77), (37.1, 0.74), (41.1, 0.72), (43.7, 0.70)):
        d = int(ms * size * RATE / 1000)
        y = x.copy()
        for start in range(d, len(y), d):
            end = min(start + d, len(y))
            y[start:end] += g * y[start - d : end - d]
        wet += y
    wet = fft_filter(wet, low=180, high=5000) / 4
    return x + mix * (wet - x)


def normalise(x, peak=PEAK):
    m = float(np.max(np.abs(x)))
    return x * (peak / m) if m > 0 else x


# Scores. Notes are MIDI numbers; a melody is (beats, note or None for a rest).

PROLOGUE_MELODY = [
    (1.5, 72), (0.5, 74), (1, 72), (1, 69),
    (1.5, 65), (0.5, 67), (2, 69),
    (1, 74), (0.5, 72), (0.5, 70), (1, 74), (1, 77),
    (1.5, 76), (0.5, 74), (2, 72),
    (1.5, 72), (0.5, 74), (1, 72), (1, 77),
    (1.5, 69), (0.5, 67), (1, 65), (1, 62),
    (1, 70), (1, 69), (1, 67), (1, 65),
    (2, 67), (1, 64), (1, 60),
]
PROLOGUE_CHORDS = [(53, "maj"), (50, "min"), (46, "maj"), (48, "maj")] * 2

MAP_MELODY = [
    (0.5, 76), (0.5, 79), (1, 84), (0.5, 79), (0.5, 76), (1, 79),
    (0.5, 74), (0.5, 79), (1, 83), (0.5, 81), (0.5, 79), (1, 74),
    (0.5, 72), (0.5, 76), (1, 81), (0.5, 79), (0.5, 76), (1, 72),
    (0.5, 77), (0.5, 81), (1, 84), (0.5, 86), (0.5, 84), (1, 81),
    (1, 79), (0.5, 76), (0.5, 79), (1.5, 84), (0.5, None),
    (1, 83), (0.5, 81), (0.5, 79), (1.5, 86), (0.5, None),
    (0.5, 84), (0.5, 81), (1, 77), (0.5, 81), (0.5, 84), (1, 89),
    (0.5, 88), (0.5, 86), (1, 83), (2, 79),
    (1, 81), (1, 84), (1, 88), (1, 84),
    (1, 89), (0.5, 88), (0.5, 86), (1, 84), (1, 81),
    (0.5, 79), (0.5, 81), (0.5, 79), (0.5, 76), (1, 72), (1, 76),
    (1, 74), (0.5, 79), (0.5, 81), (1, 83), (1, 86),
]
MAP_CHORDS = [(48, "maj"), (43, "maj"), (45, "min"), (41, "maj"), (48, "maj"), (43, "maj"), (41, "maj"), (43, "maj"), (45, "min"), (41, "maj"), (48, "maj"), (43, "maj")]

_A = [(0.5, 69), (0.5, 72), (0.5, 76), (0.5, 69), (0.5, 74), (0.5, 76), (1, 72)]
_F = [(0.5, 65), (0.5, 69), (0.5, 72), (0.5, 65), (0.5, 76), (0.5, 74), (1, 72)]
_G = [(0.5, 67), (0.5, 71), (0.5, 74), (0.5, 71), (0.5, 76), (0.5, 74), (1, 71)]
_E = [(0.5, 68), (0.5, 71), (1, 76), (0.5, 74), (0.5, 71), (1, 68)]
_E2 = [(0.5, 68), (0.5, 71), (0.5, 76), (0.5, 80), (2, 81)]
BATTLE_MELODY = (
    _A + _F + _G + _E + _A + _F + _G + _E2
    + [(1.5, 81), (0.5, 79), (1, 77), (1, 76), (1.5, 74), (0.5, 76), (1, 77), (1, 79), (2, 76), (1, 72), (1, 69), (0.5, 71), (0.5, 72), (0.5, 74), (0.5, 76), (2, 69)]
    + [(1, 77), (1, 76), (1, 74), (1, 72), (1, 74), (1, 72), (1, 71), (1, 74), (2, 76), (1, 68), (1, 71), (1, 76), (0.5, 74), (0.5, 71), (1, 68), (1, 64)]
)
BATTLE_CHORDS = [(45, "min"), (41, "maj"), (43, "maj"), (40, "maj")] * 2 + [(41, "maj"), (43, "maj"), (45, "min"), (45, "min"), (41, "maj"), (43, "maj"), (40, "maj"), (40, "maj")]


def triad(root, quality):
    return [root, root + (4 if quality == "maj" else 3), root + 7]


def lay_melody(loop, bus, melody, instrument, vel=1.0, octave=0):
    at = 0.0
    for beats, note in melody:
        if note is not None:
            loop.add(bus, at, instrument(midi_hz(note + octave), beats * loop.beat * 0.95, vel))
        at += beats
    return at


def music_prologue():
    rng = np.random.default_rng(101)
    loop = Loop(76, 32)
    assert lay_melody(loop, "lead", PROLOGUE_MELODY, flute, 0.5) == 32
    for bar, (root, q) in enumerate(PROLOGUE_CHORDS):
        notes = triad(root + 12, q)
        for n in notes:
            loop.add("pad", bar * 4, pad(midi_hz(n), 4 * loop.beat, 0.14))
        for k, n in enumerate([notes[0], notes[1], notes[2], notes[1] + 12, notes[2], notes[1], notes[0] + 12, notes[2]]):
            loop.add("arp", bar * 4 + k * 0.5, pluck(midi_hz(n + 12), 0.8, 0.22, rng))
        loop.add("bass", bar * 4, bass(midi_hz(root - 12), 2.5 * loop.beat, 0.5))
        loop.add("bass", bar * 4 + 2.5, bass(midi_hz(root - 5), 1.3 * loop.beat, 0.35))
        loop.add("drums", bar * 4, kick(0.5))
        loop.add("drums", bar * 4 + 2.5, kick(0.3))
        for k in range(8):
            loop.add("drums", bar * 4 + k * 0.5, hat(rng, 0.08 if k % 2 else 0.12))
        loop.add("drums", bar * 4 + 2, snare(rng, 0.18))
    lead = circular(loop.bus("lead"), lambda x: echo(x, loop.beat * 0.75, 0.35, 0.4))
    mix = lead + 0.9 * loop.bus("pad") + loop.bus("arp") + loop.bus("bass") + loop.bus("drums")
    return normalise(circular(mix, lambda x: reverb(x, 0.3, 1.2))), RATE


def music_map():
    rng = np.random.default_rng(202)
    loop = Loop(112, 48)
    assert lay_melody(loop, "lead", MAP_MELODY, mallet, 0.55) == 48
    lay_melody(loop, "lead2", MAP_MELODY, flute, 0.12, octave=-12)
    for bar, (root, q) in enumerate(MAP_CHORDS):
        notes = triad(root + 12, q)
        for k in (0.5, 1.5, 2.5, 3.5):
            for n in notes:
                loop.add("chords", bar * 4 + k, pluck(midi_hz(n + 12), 0.3, 0.09, rng))
        for k, off in enumerate((0, 7, 12, 7)):
            loop.add("bass", bar * 4 + k, bass(midi_hz(root - 12 + off), 0.8 * loop.beat, 0.5))
        for k in (0, 2):
            loop.add("drums", bar * 4 + k, kick(0.7))
        loop.add("drums", bar * 4 + 2.75, kick(0.4))
        for k in (1, 3):
            loop.add("drums", bar * 4 + k, clap(rng, 0.4))
        for k in range(8):
            loop.add("drums", bar * 4 + k * 0.5, hat(rng, 0.14 if k % 2 else 0.08))
    lead = circular(loop.bus("lead") + loop.bus("lead2"), lambda x: echo(x, loop.beat * 0.5, 0.3, 0.3))
    mix = lead + loop.bus("chords") + loop.bus("bass") + loop.bus("drums")
    return normalise(circular(mix, lambda x: reverb(x, 0.2))), RATE


def music_battle():
    rng = np.random.default_rng(303)
    loop = Loop(144, 64)
    assert lay_melody(loop, "lead", BATTLE_MELODY, chip, 0.32) == 64
    for bar, (root, q) in enumerate(BATTLE_CHORDS):
        notes = triad(root + 12, q)
        for n in notes:
            loop.add("pad", bar * 4, pad(midi_hz(n), 4 * loop.beat, 0.08))
        for k in range(8):
            off = (0, 0, 12, 0, 0, 12, 7, 12)[k]
            loop.add("bass", bar * 4 + k * 0.5, bass(midi_hz(root - 12 + off), 0.45 * loop.beat, 0.45))
        for k in range(4):
            loop.add("drums", bar * 4 + k, kick(0.85))
        for k in (1, 3):
            loop.add("drums", bar * 4 + k, snare(rng, 0.55))
        for k in range(16):
            loop.add("drums", bar * 4 + k * 0.25, hat(rng, 0.12 if k % 2 else 0.07, open_=k == 14))
        if bar % 4 == 3:
            for k, f in enumerate((220, 180, 150, 120)):
                loop.add("drums", bar * 4 + 3 + k * 0.25, tom(f, 0.5))
    lead = circular(loop.bus("lead"), lambda x: echo(x, loop.beat * 0.75, 0.25, 0.25))
    mix = lead + loop.bus("pad") + loop.bus("bass") + loop.bus("drums")
    return normalise(circular(mix, lambda x: reverb(x, 0.15, 0.8))), RATE


# Effects: short, normalised lower than the music so they sit on top of it.

SFX_PEAK = 0.8


def sfx_button():
    n = int(0.09 * RATE)
    rng = np.random.default_rng(1)
    t = np.arange(n) / RATE
    blip = np.sin(2 * math.pi * (1400 - 500 * t / t[-1]) * t) * env_exp(n, 0.018)
    tick = fft_filter(noise(rng, n / RATE), low=3000) * env_exp(n, 0.003)
    return normalise(blip + 0.5 * tick, SFX_PEAK), RATE


def bell(freq, seconds, vel):
    tone = additive(freq, seconds, [(1, 1.0), (2.76, 0.4), (5.4, 0.2), (8.9, 0.1)])
    return vel * tone * env_exp(len(tone), seconds * 0.3)


def sfx_purchase():
    out = np.zeros(int(1.0 * RATE))
    for at, note, v in ((0.0, 83, 0.6), (0.08, 88, 0.7), (0.2, 95, 0.4), (0.26, 100, 0.3)):
        b = bell(midi_hz(note), 0.7, v)
        s = int(at * RATE)
        out[s : s + len(b)] += b[: len(out) - s]
    return normalise(reverb(out, 0.2), SFX_PEAK), RATE


def whoosh(rng, seconds, f0, f1, weight=1.0):
    """Noise through a band that sweeps from f0 to f1 Hz, swelling and fading."""
    n = int(seconds * RATE)
    bands = 12
    out = np.zeros(n)
    base = noise(rng, seconds)
    t = np.arange(n) / n
    centre = f0 * (f1 / f0) ** t
    for k in range(bands):
        fc = f0 * (f1 / f0) ** (k / (bands - 1))
        band = fft_filter(base, low=fc / 1.3, high=fc * 1.3)
        w = np.exp(-((np.log(centre / fc)) ** 2) / 0.08)
        out += band * w
    return weight * out * np.sin(math.pi * t) ** 1.5


def thud(rng, f0, seconds=0.3, crunch=0.3):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = f0 * (0.55 + 0.45 * np.exp(-t / 0.05))
    body = np.sin(2 * math.pi * np.cumsum(f) / RATE) * env_exp(n, seconds * 0.3)
    dust = fft_filter(noise(rng, seconds), high=1800) * env_exp(n, 0.03)
    return body + crunch * dust


def growl(rng, f0, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = f0 * (1 + 0.08 * np.sin(2 * math.pi * 23 * t))
    saw = np.zeros(n)
    phase = 2 * math.pi * np.cumsum(f) / RATE
    for k in range(1, 12):
        saw += np.sin(k * phase) / k
    rough = fft_filter(saw * (1 + 0.5 * rng.uniform(-1, 1, n)), high=1400)
    return rough * np.sin(math.pi * t / seconds) ** 0.8


def swing(kind):
    rng = np.random.default_rng(hash_seed(kind))
    if kind == "warrior":
        x = whoosh(rng, 0.38, 300, 1400)
    elif kind == "archer":
        x = pluck(midi_hz(50), 0.5, 1.0, rng)
        x = x * env_exp(len(x), 0.12)
        air = np.pad(whoosh(rng, 0.25, 1500, 4000), (int(0.03 * RATE), 0))
        x[: len(air)] += 0.4 * air
    elif kind == "shield":
        x = whoosh(rng, 0.32, 200, 700)
        clank = bell(midi_hz(76), 0.3, 0.5) + bell(midi_hz(83), 0.3, 0.3)
        x = np.pad(x, (0, len(clank)))
        x[int(0.2 * RATE) : int(0.2 * RATE) + len(clank)] += clank
    elif kind == "otter":
        x = whoosh(rng, 0.22, 900, 3500)
    elif kind == "wolf":
        x = whoosh(rng, 0.34, 400, 1800) + 0.4 * np.pad(growl(rng, 110, 0.3), (0, int(0.04 * RATE)))[: int(0.34 * RATE)]
    elif kind == "croc":
        x = whoosh(rng, 0.4, 180, 900)
        snap = thud(rng, 900, 0.08, 1.0)
        x[int(0.3 * RATE) : int(0.3 * RATE) + len(snap)] += snap[: len(x) - int(0.3 * RATE)]
    else:
        x = whoosh(rng, 0.5, 120, 600) + 0.6 * growl(rng, 70, 0.5)
    return normalise(x, SFX_PEAK), RATE


HIT_PITCH = {"warrior": 150, "archer": 180, "shield": 120, "otter": 170, "wolf": 140, "croc": 110, "bear": 70}


def hit(kind):
    rng = np.random.default_rng(hash_seed(kind) + 1)
    x = thud(rng, HIT_PITCH[kind], 0.35 if kind != "bear" else 0.5, 0.4)
    if kind == "shield":
        x += 0.3 * bell(midi_hz(70), 0.35, 1.0)[: len(x)]
    return normalise(x, SFX_PEAK), RATE


def hash_seed(text):
    # Python's own hash() is salted per process; this one is stable.
    return sum((i + 1) * ord(c) for i, c in enumerate(text))


UNIT_SOUNDS = {
    "warrior": ("a heavy club whoosh", "海狸戰士"), "archer": ("a bowstring twang", "海狸弓手"), "shield": ("a shield swing and clank", "海狸盾兵"),
    "otter": ("a quick spear whoosh", "水獺兵"), "wolf": ("an axe whoosh with a growl", "野狼"), "croc": ("a low whoosh and a jaw snap", "鱷魚"), "bear": ("a deep swipe with a roar", "熊"),
}


def register():
    add_sound("music_prologue.wav", music_prologue, "前言bgm: calm prologue loop, F major, 76 bpm, 8 bars (start-up and login)", "audio")
    add_sound("music_map.wav", music_map, "bgm: cheerful loop, C major, 112 bpm, 12 bars (menus and the level map)", "audio")
    add_sound("music_battle.wav", music_battle, "battleBgm: driving loop, A minor, 144 bpm, 16 bars (battle)", "audio")
    add_sound("sfx_button.wav", sfx_button, "Button: a short click", "audio")
    add_sound("sfx_purchase.wav", sfx_purchase, "購買: a purchase chime", "audio")
    for kind, (swing_text, name) in UNIT_SOUNDS.items():
        add_sound(f"sfx_{kind}_swing.wav", lambda k=kind: swing(k), f"{name} attacks: {swing_text}", "audio")
        add_sound(f"sfx_{kind}_hit.wav", lambda k=kind: hit(k), f"{name} is knocked back: a thud", "audio")
