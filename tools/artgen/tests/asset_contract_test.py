#!/usr/bin/env python3
"""Checks the committed assets against what the game's scenes rely on.

Pictures are read back with cairo's own PNG reader (libpng), not our encoder, so a file
our encoder wrote wrongly fails here too.
"""

import os
import struct
import sys
import unittest

import cairo
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from artgen import pngio  # noqa: E402

ASSETS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "..", "assets")

UNITS = {"units/warrior": 128, "units/archer": 128, "units/shield": 128, "enemies/otter": 128, "enemies/wolf": 128, "enemies/croc": 128, "enemies/bear": 160}
FRAMES = ["idle_0", "idle_1"] + [f"walk_{i}" for i in range(4)] + [f"attack_{i}" for i in range(4)] + ["hit_0", "hit_1"] + [f"death_{i}" for i in range(4)]
BASELINE = 8


def alpha(rel):
    s = cairo.ImageSurface.create_from_png(os.path.join(ASSETS, "pictures", rel))
    h, w, stride = s.get_height(), s.get_width(), s.get_stride()
    return np.frombuffer(s.get_data(), np.uint8).reshape(h, stride)[:, : w * 4].reshape(h, w, 4)[:, :, 3].astype(int)


def read_wav(rel):
    with open(os.path.join(ASSETS, "audio", rel), "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", rel
    fmt, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[20:36])
    assert data[36:40] == b"data", rel
    (size,) = struct.unpack("<I", data[40:44])
    samples = np.frombuffer(data[44 : 44 + size], "<i2").astype(int)
    return fmt, channels, rate, bits, samples.reshape(-1, channels)


class UnitFrames(unittest.TestCase):
    def test_every_frame_has_its_size_and_stands_on_the_baseline(self):
        for folder, size in UNITS.items():
            for frame in FRAMES:
                with self.subTest(f"{folder}/{frame}"):
                    a = alpha(f"{folder}/{frame}.png")
                    self.assertEqual(a.shape, (size, size))
                    self.assertEqual(int(a[0, 0]) + int(a[0, -1]), 0, "corners must be transparent")
                    # Solid pixels only: the soft ground shadow is lighter than the figure.
                    solid = a > 0.63 * a.max()
                    rows = np.nonzero(solid.any(axis=1))[0]
                    lowest = size - 1 - rows[-1]
                    self.assertLessEqual(abs(lowest - BASELINE), 3, f"feet {lowest} px above the bottom")
                    cols = np.nonzero(solid.any(axis=0))[0]
                    self.assertGreater(cols[0], 0, "figure cut at the left edge")
                    self.assertLess(cols[-1], size - 1, "figure cut at the right edge")

    def test_limbs_move_between_frames(self):
        pairs = [("walk_0", "walk_2"), ("walk_1", "walk_3"), ("attack_0", "attack_2"), ("idle_0", "hit_1"), ("death_0", "death_2")]
        for folder in UNITS:
            for first, second in pairs:
                with self.subTest(f"{folder} {first}/{second}"):
                    a, b = alpha(f"{folder}/{first}.png") > 128, alpha(f"{folder}/{second}.png") > 128
                    changed = np.count_nonzero(a ^ b) / max(1, np.count_nonzero(a | b))
                    self.assertGreater(changed, 0.06, "the silhouette hardly changes")

    def test_death_fades_out(self):
        for folder in UNITS:
            with self.subTest(folder):
                self.assertLess(alpha(f"{folder}/death_3.png").max(), 0.6 * alpha(f"{folder}/death_2.png").max())


class Sounds(unittest.TestCase):
    MUSIC = ["music_prologue.wav", "music_map.wav", "music_battle.wav"]

    def test_format_levels_and_lengths(self):
        names = sorted(os.listdir(os.path.join(ASSETS, "audio")))
        self.assertIn("sfx_button.wav", names)
        for name in names:
            with self.subTest(name):
                fmt, channels, rate, bits, x = read_wav(name)
                self.assertEqual((fmt, bits), (1, 16))
                self.assertIn(channels, (1, 2))
                self.assertIn(rate, (22050, 44100))
                peak = int(np.abs(x).max())
                self.assertLess(peak, 32767, "clipped")
                self.assertGreater(peak, 8000, "too quiet")
                if name in self.MUSIC:
                    self.assertTrue(20 <= len(x) / rate <= 40, f"{len(x) / rate:.1f} s")

    def test_music_loops_without_a_click(self):
        for name in self.MUSIC:
            with self.subTest(name):
                x = read_wav(name)[4][:, 0]
                steps = np.abs(np.diff(x))
                seam = abs(int(x[0]) - int(x[-1]))
                self.assertLessEqual(seam, np.percentile(steps, 99.9), "the jump from the end back to the start stands out")

    def test_music_has_a_melody_not_a_tone(self):
        # A melody moves: the strongest pitch of each half-beat window changes often.
        for name in self.MUSIC:
            with self.subTest(name):
                _, _, rate, _, x = read_wav(name)
                x = x[:, 0].astype(float)
                win = rate // 4
                peaks = []
                for start in range(0, len(x) - win, win):
                    spec = np.abs(np.fft.rfft(x[start : start + win] * np.hanning(win)))
                    f = np.fft.rfftfreq(win, 1 / rate)
                    band = (f > 250) & (f < 2000)
                    peaks.append(int(f[band][spec[band].argmax()]))
                self.assertGreater(len(set(peaks)), 8)


class Budget(unittest.TestCase):
    def test_folders_stay_small(self):
        for folder in ("pictures", "audio"):
            total = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(os.path.join(ASSETS, folder)) for f in files)
            self.assertLess(total, 8 * 1024 * 1024, folder)


class Encoder(unittest.TestCase):
    def test_png_round_trip_through_libpng(self):
        rng = np.random.default_rng(4)
        rgba = rng.integers(0, 256, (13, 17, 4), dtype=np.uint8)
        rgba[0, :, 3] = 0
        rgba[1, :, 3] = 255
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"artgen_roundtrip_{os.getpid()}.png")
        for pixels in (rgba, np.concatenate([rgba[:, :, :3], np.full((13, 17, 1), 255, np.uint8)], axis=2)):
            with open(path, "wb") as f:
                f.write(pngio.png_bytes(pixels))
            back = pngio.surface_rgba(cairo.ImageSurface.create_from_png(path))
            os.remove(path)
            a = pixels[:, :, 3].astype(int)
            self.assertTrue(np.array_equal(back[:, :, 3], pixels[:, :, 3]))
            # Colour survives up to cairo's premultiplied storage: exact where opaque.
            opaque = a == 255
            self.assertTrue(np.array_equal(back[opaque][:, :3], pixels[opaque][:, :3]))
            err = np.abs(back[:, :, :3].astype(int) - pixels[:, :, :3]) * a[:, :, None]
            self.assertLessEqual(int(err.max()), 255, "colour off by more than one premultiplied step")


if __name__ == "__main__":
    unittest.main(verbosity=1)
