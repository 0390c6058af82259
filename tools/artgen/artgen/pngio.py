"""PNG and WAV writers that give the same bytes on every run.

cairo's own PNG writer is deterministic too, but it leaves the filter choice and the
compression level to libpng's defaults; choosing the filter per row and compressing at
level 9 here makes the committed pictures noticeably smaller.
"""

import struct
import zlib

import numpy as np


def surface_rgba(surface):
    """Straight (not premultiplied) RGBA bytes of a cairo ARGB32 surface, as an h×w×4 array."""
    surface.flush()
    h, w, stride = surface.get_height(), surface.get_width(), surface.get_stride()
    raw = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride)[:, : w * 4]
    bgra = raw.reshape(h, w, 4).astype(np.uint32)
    a = bgra[:, :, 3]
    safe = np.where(a == 0, 1, a)
    out = np.empty((h, w, 4), dtype=np.uint8)
    for dst, src in ((0, 2), (1, 1), (2, 0)):
        # Rounded integer un-premultiply, the inverse of cairo's (c * a + 127) / 255.
        c = (bgra[:, :, src] * 255 + safe // 2) // safe
        out[:, :, dst] = np.where(a == 0, 0, np.minimum(c, 255))
    out[:, :, 3] = a
    return out


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _filtered_rows(pixels):
    """Each row with the PNG filter that leaves the smallest sum of absolute values."""
    h, w, bpp = pixels.shape
    img = pixels.reshape(h, w * bpp).astype(np.int16)
    prev_rows = np.vstack([np.zeros((1, w * bpp), np.int16), img[:-1]])
    left = np.hstack([np.zeros((h, bpp), np.int16), img[:, :-bpp]])
    up_left = np.hstack([np.zeros((h, bpp), np.int16), prev_rows[:, :-bpp]])
    p = left + prev_rows - up_left
    pa, pb, pc = np.abs(p - left), np.abs(p - prev_rows), np.abs(p - up_left)
    paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, prev_rows, up_left))
    candidates = [
        img,
        img - left,
        img - prev_rows,
        img - ((left + prev_rows) >> 1),
        img - paeth,
    ]
    candidates = [(c & 0xFF).astype(np.uint8) for c in candidates]
    # Bytes above 127 count as the negative differences they stand for.
    scores = np.stack([np.minimum(c, 256 - c.astype(np.int16)).sum(axis=1) for c in candidates])
    best = scores.argmin(axis=0)
    out = bytearray()
    for y in range(h):
        f = int(best[y])
        out.append(f)
        out += candidates[f][y].tobytes()
    return bytes(out)


def png_bytes(pixels):
    """Encodes an h×w×4 uint8 RGBA array (or h×w×3 RGB) as PNG. RGBA stays RGBA even when
    opaque: the game's loader is promised an alpha channel in every picture."""
    h, w, channels = pixels.shape
    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    data = zlib.compress(_filtered_rows(np.ascontiguousarray(pixels)), 9)
    return b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", data) + _chunk(b"IEND", b"")


def wav_bytes(samples, rate):
    """16-bit PCM WAV of float samples in [-1, 1]: shape (n,) for mono or (n, 2) for stereo."""
    samples = np.asarray(samples, dtype=np.float64)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    pcm = np.clip(np.rint(samples * 32767.0), -32767, 32767).astype("<i2").tobytes()
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(pcm)) + pcm
    return b"RIFF" + struct.pack("<I", len(body)) + body
