"""The one palette every picture draws from.

Light falls from the upper left everywhere; every shape gets a dark-brown outline,
a lighter rim on the lit side and a shadow tone on the far side.

    beavers     warm browns, cream bellies, orange team colour, steel and leaf gear
    enemies     cool fur (grey-blue, olive, slate) with crimson and plum gear
    world       river blues, meadow greens, sandstone; morning gold, day blue, night indigo
    interface   cream panels, dark-brown outline, orange accent, teal and red buttons
"""

import colorsys


def rgb(hex_text):
    h = hex_text.lstrip("#")
    return tuple(int(h[i : i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def shade(c, amount=0.28):
    """A darker, slightly more saturated tone of c, for the side away from the light."""
    h, l, s = colorsys.rgb_to_hls(*c)
    return colorsys.hls_to_rgb(h, max(0.0, l * (1 - amount)), min(1.0, s * 1.08))


def lighten(c, amount=0.35):
    return mix(c, (1.0, 1.0, 0.96), amount)


class Tone:
    """A fill colour with its shadow and light tones."""

    def __init__(self, base, dark=None, light=None):
        self.base = rgb(base) if isinstance(base, str) else base
        self.dark = dark or shade(self.base)
        self.light = light or lighten(self.base)


OUTLINE = rgb("#2e1a10")
INK = rgb("#3b2416")
WHITE = rgb("#fffdf6")

# Beavers
FUR = Tone("#9a5b32")
FUR_DEEP = Tone("#7a4424")
FUR_GOLD = Tone("#b8793f")
BELLY = Tone("#e8c39a")
TAIL = Tone("#5a3a2c")
NOSE = Tone("#3a2218")
TEETH = Tone("#fff6e0", dark=rgb("#e0cfa8"))
TEAM = Tone("#f08a24")
STEEL = Tone("#b9c4cc")
IRON = Tone("#6d7780")
WOOD = Tone("#a8743f")
WOOD_DARK = Tone("#6e4523")
LEAF = Tone("#5e9c3e")
LEAF_DEEP = Tone("#3f7a35")
SHIELD_BLUE = Tone("#3e7fb8")
GOLD = Tone("#f6c53f")
LEATHER = Tone("#8b5a2b")
STRING = rgb("#efe6cf")

# Enemies
OTTER = Tone("#7b6a5d")
OTTER_BELLY = Tone("#d8cbb8")
WOLF = Tone("#7d8a9e")
WOLF_PALE = Tone("#cdd5df")
CROC = Tone("#6f9a3c")
CROC_BELLY = Tone("#d9d58e")
BEAR = Tone("#5b4038")
BEAR_MUZZLE = Tone("#b69274")
CRIMSON = Tone("#c43a3a")
PLUM = Tone("#7b4a8e")
BONE = Tone("#efe4c8")

# World
SKY_DAY = (rgb("#5fb4ee"), rgb("#bfe6ff"))
SKY_MORNING = (rgb("#f7a35c"), rgb("#ffe3a8"))
SKY_NIGHT = (rgb("#0d1634"), rgb("#2f3f78"))
RIVER = Tone("#3f9bd6")
RIVER_DEEP = Tone("#2a6fa8")
GRASS = Tone("#74b843")
GRASS_DEEP = Tone("#4f8f34")
DIRT = Tone("#a9764a")
DIRT_DEEP = Tone("#7d5233")
STONE = Tone("#a9a39a")
SAND = Tone("#e6cf95")

# Interface
CREAM = Tone("#fff1d2")
CREAM_DEEP = Tone("#f1d9a6")
ORANGE = Tone("#f39a2b")
TEAL = Tone("#3fae9b")
RED = Tone("#e0523f")
GREY = Tone("#a49a8e")
PAPER = Tone("#fbe8c0")
