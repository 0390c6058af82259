"""The world: three times of day (sky and distance, mid-ground, floor) and the level map.

Each time of day is one `Light`: the sky's gradient and the tints every layer is graded
with, so the same hills and trees read as morning, day or night.
"""

import math
import random

import cairo

from . import paint as D
from . import palette as P
from .registry import add_picture

W, H = 960, 540
FLOOR_H = 140


class Light:
    def __init__(self, name, sky_top, sky_low, tint, tint_amount, far_haze, sun, stars=False):
        self.name, self.sky_top, self.sky_low = name, P.rgb(sky_top), P.rgb(sky_low)
        self.tint, self.tint_amount, self.far_haze = P.rgb(tint), tint_amount, P.rgb(far_haze)
        self.sun, self.stars = sun, stars

    def grade(self, c, depth=0.0):
        """A colour as this light shows it; depth 0 is the front, 1 the far distance."""
        c = P.mix(c, self.tint, self.tint_amount) if self.tint_amount else c
        if self.name == "night":
            c = tuple(x * 0.55 for x in c)
            c = P.mix(c, P.rgb("#1c2a5a"), 0.3)
        return P.mix(c, self.far_haze, depth * 0.6)

    def tone(self, tone, depth=0.0):
        return P.Tone(self.grade(tone.base, depth), self.grade(tone.dark, depth), self.grade(tone.light, depth))


LIGHTS = {
    "morning": Light("morning", "#f39a6a", "#ffe4a6", "#ffb36b", 0.16, "#f7c7a0", (190, 200, 50, "#fff0b8")),
    "day": Light("day", "#4aa8ec", "#c6ecff", "#ffffff", 0.0, "#b5daf2", (760, 96, 40, "#fff8d8")),
    "night": Light("night", "#0b1330", "#33407a", "#4a5aa8", 0.12, "#3a4880", (780, 104, 34, "#f4f1dc"), stars=True),
}


def ridge(rng, width, base, amps):
    """A seamless ridge line: a sum of whole-period sines over the width."""
    waves = [(a, k, rng.uniform(0, 2 * math.pi)) for a, k in amps]
    return lambda x: base + sum(a * math.sin(2 * math.pi * k * x / width + ph) for a, k, ph in waves)


def hill_path(f, width, bottom, step=8):
    def build(cr):
        cr.move_to(0, bottom)
        for x in range(0, width + step, step):
            cr.line_to(x, f(x))
        cr.line_to(width, bottom)
        cr.close_path()

    return build


def round_tree(cr, x, y, r, tone, trunk, line_colour, line=2.0):
    D.part(cr, D.rounded_rect(x - r * 0.16, y - r * 0.4, r * 0.32, r * 0.9, r * 0.08), trunk, shadow=r * 0.12, rim=0.8, outline=line_colour, width=line)
    blobs = [(0, -r * 1.15, r * 0.8), (-r * 0.5, -r * 0.75, r * 0.6), (r * 0.5, -r * 0.78, r * 0.62)]
    D.part(cr, D.combine(*[D.circle(x + dx, y + dy, rr) for dx, dy, rr in blobs]), tone, shadow=r * 0.28, rim=1.5, outline=line_colour, width=line)


def pine(cr, x, y, h, tone, trunk, line_colour, line=2.0):
    D.part(cr, D.rounded_rect(x - h * 0.05, y - h * 0.2, h * 0.1, h * 0.24, 1), trunk, shadow=1, rim=0, outline=line_colour, width=line)
    pts = []
    tiers = 3
    for i in range(tiers):
        top = y - h * (0.35 + 0.65 * (i + 1) / tiers)
        bot = y - h * (0.15 + 0.6 * i / tiers)
        wdt = h * (0.38 - 0.09 * i)
        pts.append(D.polygon([(x - wdt, bot), (x, top), (x + wdt, bot)]))
    for p in pts:
        D.part(cr, p, tone, shadow=h * 0.07, rim=1.2, outline=line_colour, width=line)


def bush(cr, x, y, r, tone, line_colour, line=2.0):
    D.part(cr, D.combine(D.circle(x - r * 0.7, y - r * 0.5, r * 0.6), D.circle(x, y - r * 0.8, r * 0.75), D.circle(x + r * 0.7, y - r * 0.45, r * 0.55), D.rounded_rect(x - r * 1.2, y - r * 0.6, r * 2.4, r * 0.6, r * 0.3)), tone, shadow=r * 0.25, rim=1.2, outline=line_colour, width=line)


def cloud(cr, x, y, s, colour, shade_colour, alpha=1.0):
    blobs = [(-1.0, 0.1, 0.55), (-0.4, -0.35, 0.7), (0.35, -0.25, 0.62), (0.95, 0.1, 0.5), (0.0, 0.15, 0.6)]
    shape = D.combine(*[D.circle(x + dx * s, y + dy * s, r * s) for dx, dy, r in blobs], D.rounded_rect(x - 1.4 * s, y, 2.8 * s, 0.55 * s, 0.27 * s))
    D.flat(cr, D.shifted_builder(shape, 0, s * 0.12), shade_colour, alpha)
    D.flat(cr, shape, colour, alpha)


def sky(cr, light, width=W, height=H):
    cr.set_source(D.linear(0, 0, 0, height * 0.72, [(0, light.sky_top), (1, light.sky_low)]))
    cr.paint()
    sx, sy, sr, sc = light.sun
    sun = P.rgb(sc)
    cr.set_source(D.radial(sx, sy, sr * 4, [(0, sun, 0.55), (0.3, sun, 0.18), (1, sun, 0)]))
    cr.paint()
    if light.stars:
        rng = random.Random(7)
        for _ in range(140):
            x, y = rng.uniform(0, width), rng.uniform(0, height * 0.55)
            r = rng.choice((0.7, 0.9, 1.1, 1.6))
            D.flat(cr, D.circle(x, y, r), P.rgb("#fff8e0"), rng.uniform(0.5, 1.0))
        for _ in range(12):
            x, y = rng.uniform(0, width), rng.uniform(0, height * 0.45)
            D.flat(cr, D.star(x, y, 4.5, 1.2, 4, 0), P.rgb("#fffbe8"), 0.9)
        # A crescent: the moon's disc less a disc shifted to one side, so the glow shows through.
        cr.new_path()
        cr.arc(sx, sy, sr, 0, 2 * math.pi)
        cr.new_sub_path()
        cr.arc(sx + sr * 0.45, sy - sr * 0.25, sr * 0.85, 0, 2 * math.pi)
        cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        cr.clip()
        cr.set_fill_rule(cairo.FILL_RULE_WINDING)
        D.flat(cr, D.circle(sx, sy, sr), sun)
        for dx, dy, r in ((-0.45, 0.2, 0.14), (-0.2, 0.5, 0.1)):
            D.flat(cr, D.circle(sx + dx * sr, sy + dy * sr, r * sr), P.rgb("#d8d3b8"), 0.8)
        cr.reset_clip()
    else:
        D.flat(cr, D.circle(sx, sy, sr), sun)
        D.flat(cr, D.circle(sx, sy, sr * 0.78), P.lighten(sun, 0.5))


def far_layer(light):
    s, cr = D.surface(W, H)
    sky(cr, light)
    rng = random.Random(11)
    cloud_c = light.grade(P.rgb("#ffffff")) if light.name != "night" else P.rgb("#3b4a86")
    cloud_s = P.mix(cloud_c, light.sky_top, 0.35)
    for x, y, sc in ((120, 120, 44), (430, 70, 34), (640, 160, 40), (880, 210, 30), (300, 230, 26)):
        cloud(cr, x + rng.uniform(-20, 20), y, sc, cloud_c, cloud_s, 0.92 if light.name != "night" else 0.85)
    # Mountains in two hazy ranges, then a far tree line and the river.
    peaks = ridge(rng, W, 250, [(40, 1), (26, 3), (12, 7)])
    D.flat(cr, hill_path(lambda x: peaks(x) - 20 * abs(math.sin(x / 47.0)), W, H), light.grade(P.rgb("#8fa6c4"), 0.8))
    snow = light.grade(P.rgb("#f4f6fb"), 0.6)
    for x in range(40, W, 190):
        y = peaks(x) - 20 * abs(math.sin(x / 47.0))
        D.flat(cr, D.polygon([(x - 16, y + 14), (x, y - 2), (x + 16, y + 14), (x + 6, y + 10), (x, y + 16), (x - 7, y + 10)]), snow, 0.7)
    hills = ridge(rng, W, 282, [(18, 2), (9, 5), (4, 11)])
    D.flat(cr, hill_path(hills, W, H), light.grade(P.rgb("#6f9d7a"), 0.55))
    trees = ridge(rng, W, 318, [(6, 3), (3, 9)])
    tree_c = light.grade(P.rgb("#4f8a55"), 0.4)
    D.flat(cr, hill_path(trees, W, H), tree_c)
    for i in range(64):
        x = i * 15 + rng.uniform(-4, 4)
        r = rng.uniform(8, 14)
        D.flat(cr, D.circle(x, trees(x) - r * 0.4, r), tree_c)
        if i % 3 == 0:
            D.flat(cr, D.circle(x - r * 0.3, trees(x) - r * 0.8, r * 0.45), light.grade(P.rgb("#78b070"), 0.4), 0.8)
    # The river: a band with bank lines and sky glints.
    top, bottom = 330, 372
    D.flat(cr, D.rounded_rect(-20, top - 6, W + 40, 14, 6), light.grade(P.SAND.base, 0.3))
    cr.set_source(D.linear(0, top, 0, bottom, [(0, light.grade(P.RIVER.light, 0.25)), (1, light.grade(P.RIVER_DEEP.base, 0.1))]))
    cr.rectangle(0, top, W, H - top)
    cr.fill()
    glint = P.lighten(light.grade(P.rgb("#d8f2ff")), 0.2)
    for i in range(36):
        x = rng.uniform(0, W)
        y = rng.uniform(top + 6, bottom - 4)
        D.line(cr, [(x, y), (x + rng.uniform(10, 28), y)], glint, 2.0, 0.55 if light.name != "night" else 0.35)
    if light.name == "night":
        sx, _, _, sc = light.sun
        for i in range(8):
            D.line(cr, [(sx - 30 + i * 3, top + 8 + i * 4), (sx + 30 - i * 3, top + 8 + i * 4)], P.rgb(sc), 2, 0.4)
    D.flat(cr, D.rounded_rect(-20, bottom - 2, W + 40, H, 0), light.grade(P.GRASS_DEEP.base, 0.2))
    return s


def near_layer(light):
    s, cr = D.surface(W, H)
    rng = random.Random(23)
    line_c = light.grade(P.rgb("#2d4a22"))
    hill = ridge(rng, W, 388, [(14, 1), (9, 3), (4, 6)])
    back = light.tone(P.Tone("#8cc65a"), 0.12)
    D.part(cr, hill_path(hill, W, H + 10), back, shadow=0, rim=2.0, outline=line_c, width=2.4)
    # Soft light bands on the hill, then trees and bushes standing on its crest.
    for i in range(5):
        x = rng.uniform(0, W)
        D.flat(cr, D.ellipse(x, hill(x) + 22, 90, 8), back.light, 0.35)
    leaf = [light.tone(P.Tone("#5da448"), 0.08), light.tone(P.Tone("#4c9440"), 0.08), light.tone(P.Tone("#7ab648"), 0.08)]
    trunk = light.tone(P.WOOD_DARK)
    spots = sorted([rng.uniform(0, W) for _ in range(15)])
    for i, x in enumerate(spots):
        y = hill(x) + 6
        kind = rng.random()
        if kind < 0.35:
            pine(cr, x, y, rng.uniform(70, 110), light.tone(P.Tone("#3f8a4a"), 0.08), trunk, line_c)
        elif kind < 0.75:
            round_tree(cr, x, y, rng.uniform(26, 40), leaf[i % 3], trunk, line_c)
        else:
            bush(cr, x, y + 4, rng.uniform(18, 26), leaf[(i + 1) % 3], line_c)
    # Front bushes and reeds at the lane's edge, low enough to leave the lane clear.
    front = ridge(rng, W, 404, [(4, 4), (2, 9)])
    D.part(cr, hill_path(front, W, H + 10), light.tone(P.Tone("#6fb04a")), shadow=0, rim=2.0, outline=line_c, width=2.4)
    for i in range(22):
        x = i * 46 + rng.uniform(-10, 10)
        bush(cr, x, front(x) + 8, rng.uniform(12, 20), leaf[i % 3], line_c)
    reed = light.grade(P.rgb("#5f8f3a"))
    for i in range(40):
        x = rng.uniform(0, W)
        y = front(x) + 6
        h = rng.uniform(14, 30)
        D.curve(cr, (x, y), (x + 2, y - h * 0.5), (x + 4, y - h * 0.8), (x + 6, y - h), reed, 2.0)
        if i % 4 == 0:
            D.flat(cr, D.ellipse(x + 6, y - h, 2.4, 5, 0.3), light.grade(P.rgb("#8a5a34")))
    if light.name == "night":
        for _ in range(18):
            x, y = rng.uniform(0, W), rng.uniform(300, 410)
            cr.set_source(D.radial(x, y, 8, [(0, P.rgb("#fff7a0"), 0.9), (0.3, P.rgb("#f0ff80"), 0.5), (1, P.rgb("#f0ff80"), 0)]))
            cr.arc(x, y, 8, 0, 2 * math.pi)
            cr.fill()
    if light.name == "morning":
        cr.set_source(D.linear(0, 250, W, 480, [(0, P.rgb("#ffd39a"), 0.18), (1, P.rgb("#ffd39a"), 0)]))
        cr.paint()
    return s


def floor(light):
    s, cr = D.surface(W, FLOOR_H)
    rng = random.Random(31)
    line_c = light.grade(P.rgb("#3b2416"))
    cr.set_source(D.linear(0, 16, 0, FLOOR_H, [(0, light.grade(P.DIRT.base)), (1, light.grade(P.DIRT_DEEP.dark))]))
    cr.rectangle(0, 14, W, FLOOR_H)
    cr.fill()
    # Strata and stones; every feature is repeated at x + W so the strip tiles.
    for band, y, c in ((0, 64, P.DIRT_DEEP.base), (1, 100, P.DIRT_DEEP.dark)):
        f = ridge(rng, W, y, [(4, 3), (2, 8)])
        D.flat(cr, hill_path(f, W, FLOOR_H + 2), light.grade(c), 0.5)
    for _ in range(34):
        x, y = rng.uniform(0, W), rng.uniform(40, FLOOR_H - 10)
        rx = rng.uniform(5, 14)
        for dx in (0, -W, W):
            D.part(cr, D.ellipse(x + dx, y, rx, rx * 0.65, rng.uniform(-0.3, 0.3)), light.tone(P.STONE), shadow=rx * 0.3, rim=1.2, outline=line_c, width=1.6)
    for _ in range(10):
        x, y = rng.uniform(0, W), rng.uniform(36, 90)
        D.curve(cr, (x, y), (x + 12, y + 10), (x + 22, y - 4), (x + 34, y + 6), light.grade(P.WOOD_DARK.dark), 2.4, 0.6)
    grass = light.tone(P.GRASS)
    edge = ridge(rng, W, 20, [(2.5, 6), (1.5, 17)])

    def lip(cr):
        cr.move_to(0, 0)
        cr.line_to(W, 0)
        for x in range(W, -4, -4):
            tooth = 5 * abs(math.sin(x * math.pi / 24))
            cr.line_to(x, edge(x) + tooth)
        cr.close_path()

    D.part(cr, lip, grass, shadow=5, rim=0, outline=line_c, width=2.4)
    cr.set_source(D.linear(0, 0, 0, 8, [(0, grass.light, 0.7), (1, grass.light, 0)]))
    cr.rectangle(0, 0, W, 8)
    cr.fill()
    blade = light.grade(P.GRASS.light)
    for i in range(120):
        x = i * 8 + rng.uniform(0, 6)
        h = rng.uniform(5, 11)
        D.line(cr, [(x, 6), (x + 2, -h + 8)], blade, 1.6, 0.8)
    flower_cs = [P.rgb("#ffffff"), P.rgb("#ffd84a"), P.rgb("#ff9ac2")]
    for i in range(14):
        x = rng.uniform(10, W - 10)
        c = light.grade(flower_cs[i % 3])
        D.flat(cr, D.circle(x, 6, 2.6), c)
        D.flat(cr, D.circle(x, 6, 1.0), light.grade(P.rgb("#f6a623")))
    return s


# The level map: a river valley seen from above, a sandy trail the token walks along.

MAP_W = 2400
# Where the trail passes the level markers, left to right (pixels in map/level_map.png).
LEVEL_POINTS = [(180, 400), (420, 330), (650, 390), (880, 300), (1110, 370), (1340, 280), (1570, 360), (1800, 290), (2030, 370), (2250, 300)]


def _trail(cr):
    pts = [(-40, 430)] + LEVEL_POINTS + [(2460, 280)]
    D.smooth(pts, closed=False)(cr)


def level_map():
    s, cr = D.surface(MAP_W, H)
    rng = random.Random(41)
    cr.set_source(D.linear(0, 0, 0, H, [(0, P.rgb("#8fcf62")), (1, P.rgb("#6db34c"))]))
    cr.paint()
    line_c = P.rgb("#2d4a22")
    # Meadow texture: pale patches and flowers.
    for _ in range(140):
        x, y = rng.uniform(0, MAP_W), rng.uniform(90, H)
        D.flat(cr, D.ellipse(x, y, rng.uniform(20, 60), rng.uniform(6, 14)), P.rgb("#a5db74"), 0.35)
    # Mountains along the top edge.
    x = -40.0
    while x < MAP_W + 40:
        w, h = rng.uniform(70, 120), rng.uniform(60, 100)
        peak = (x + w * rng.uniform(0.4, 0.6), 96 - h)
        D.part(cr, D.polygon([(x, 100), peak, (x + w, 100)]), P.Tone("#93a7bf"), shadow=w * 0.12, rim=2, outline=P.rgb("#3c4a5c"), width=2.4)
        sx, sy = peak
        D.part(cr, D.polygon([(sx - w * 0.16, sy + h * 0.3), (sx, sy), (sx + w * 0.16, sy + h * 0.3), (sx + w * 0.05, sy + h * 0.24), (sx - w * 0.04, sy + h * 0.33)]), P.Tone("#f4f6fb"), shadow=2, rim=0, outline=P.rgb("#3c4a5c"), width=1.8)
        x += w * rng.uniform(0.45, 0.7)
    D.flat(cr, D.rounded_rect(0, 96, MAP_W, 16, 0), P.rgb("#7fbf58"))
    D.line(cr, [(0, 97), (MAP_W, 97)], P.rgb("#5a9a44"), 3)
    # The river winds along the valley below the trail.
    river = ridge(rng, MAP_W, 478, [(22, 2), (12, 5), (5, 11)])

    def river_band(offset):
        def build(c):
            c.move_to(-10, river(0) - 24 - offset)
            for x in range(0, MAP_W + 10, 10):
                c.line_to(x, river(x) - 24 - offset)
            for x in range(MAP_W, -10, -10):
                c.line_to(x, river(x) + 30 + offset)
            c.close_path()

        return build

    D.flat(cr, river_band(8), P.SAND.base)
    D.part(cr, river_band(0), P.RIVER, shadow=8, rim=3, outline=P.rgb("#1f4d7a"), width=2.4)
    for i in range(90):
        x = rng.uniform(0, MAP_W)
        y = river(x) + rng.uniform(-14, 20)
        D.line(cr, [(x, y), (x + rng.uniform(12, 30), y)], P.rgb("#d8f2ff"), 2.0, 0.6)
    # A pond and side streams for variety.
    for px, py in ((760, 200), (1680, 180)):
        D.part(cr, D.ellipse(px, py, 90, 38), P.RIVER, shadow=6, rim=2, outline=P.rgb("#1f4d7a"), width=2.4)
        for k in range(3):
            D.part(cr, D.ellipse(px - 40 + k * 35, py + rng.uniform(-10, 10), 10, 5), P.Tone("#5fae4a"), shadow=1.5, width=1.6)
    # Trail: a sandy band with a darker edge and stepping dots.
    cr.new_path()
    _trail(cr)
    D.set_colour(cr, P.rgb("#a07a4a"))
    cr.set_line_width(34)
    cr.stroke()
    cr.new_path()
    _trail(cr)
    D.set_colour(cr, P.rgb("#ecd59c"))
    cr.set_line_width(26)
    cr.stroke()
    cr.new_path()
    _trail(cr)
    D.set_colour(cr, P.rgb("#d8bb7c"))
    cr.set_dash([4, 14])
    cr.set_line_width(6)
    cr.stroke()
    cr.set_dash([])
    # Bridges where the trail is near the river are left to the level markers; trees, rocks.
    leaf = [P.Tone("#4c9440"), P.Tone("#5da448"), P.Tone("#3f8a4a")]
    placed = []
    for _ in range(260):
        x, y = rng.uniform(0, MAP_W), rng.uniform(110, 440)
        if any(math.hypot(x - px, (y - py) * 1.4) < 70 for px, py in LEVEL_POINTS):
            continue
        if abs(y - _trail_y(x)) < 42 or any(abs(x - qx) < 26 and abs(y - qy) < 20 for qx, qy in placed):
            continue
        if any(math.hypot((x - px) / 100, (y - py) / 50) < 1 for px, py in ((760, 200), (1680, 180))):
            continue
        placed.append((x, y))
    for x, y in sorted(placed, key=lambda p: p[1]):
        r = rng.random()
        if r < 0.45:
            pine(cr, x, y, rng.uniform(40, 56), leaf[2], P.WOOD_DARK, line_c)
        elif r < 0.85:
            round_tree(cr, x, y, rng.uniform(15, 22), leaf[int(r * 10) % 2], P.WOOD_DARK, line_c)
        else:
            D.part(cr, D.ellipse(x, y, 12, 8), P.STONE, shadow=3, rim=1.2, outline=line_c, width=2)
    # Start lodge and the enemy fort at the far end.
    _map_lodge(cr, 70, 380)
    _map_fort(cr, 2350, 250)
    return s


def _trail_y(x):
    pts = [(-40, 430)] + LEVEL_POINTS + [(2460, 280)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        if x0 <= x <= x1:
            t = (x - x0) / (x1 - x0)
            return y0 + (y1 - y0) * (0.5 - 0.5 * math.cos(math.pi * t))
    return pts[-1][1]


def _map_lodge(cr, x, y):
    D.part(cr, lambda c: (c.move_to(x - 50, y), c.curve_to(x - 46, y - 70, x + 46, y - 70, x + 50, y), c.close_path()), P.WOOD, shadow=10, width=2.6)
    for i in range(5):
        yy = y - 10 - i * 11
        D.line(cr, [(x - 44 + i * 5, yy), (x + 44 - i * 5, yy)], P.WOOD_DARK.base, 2.2)
    D.part(cr, D.rounded_rect(x - 12, y - 26, 24, 26, 10), P.Tone("#3a2418"), shadow=2, width=2.2)
    D.line(cr, [(x + 18, y - 48), (x + 18, y - 86)], P.WOOD_DARK.dark, 2.6)
    D.part(cr, D.polygon([(x + 18, y - 86), (x + 44, y - 78), (x + 18, y - 70)]), P.TEAM, shadow=2, width=2)


def _map_fort(cr, x, y):
    for dx in (-40, 40):
        D.part(cr, D.rounded_rect(x + dx - 16, y - 70, 32, 80, 3), P.STONE, shadow=6, width=2.6)
        D.part(cr, D.polygon([(x + dx - 20, y - 70), (x + dx, y - 96), (x + dx + 20, y - 70)]), P.CRIMSON, shadow=3, width=2.4)
    D.part(cr, D.rounded_rect(x - 30, y - 50, 60, 60, 2), P.STONE, shadow=6, width=2.6)
    D.part(cr, D.rounded_rect(x - 11, y - 24, 22, 34, 10), P.Tone("#2a1a14"), shadow=2, width=2.2)
    D.part(cr, D.polygon([(x - 2, y - 84), (x - 2, y - 110), (x + 22, y - 100)]), P.PLUM, shadow=2, width=2)


def token():
    from . import beavers, rig

    s, cr = D.surface(64, 64)
    build = beavers.make_builds()["warrior"][0]
    cr.translate(32, 60)
    cr.scale(0.5, 0.5)
    rig.draw(cr, build, rig.Pose(arm_f=0.5, mouth="grin"))
    return s


def footprint():
    s, cr = D.surface(24, 24)
    c = P.rgb("#6e4a2a")
    D.flat(cr, D.ellipse(12, 15, 6, 7), c, 0.85)
    for i, (dx, dy) in enumerate(((-5, -4), (-1.5, -7), (2.5, -7), (6, -4))):
        D.flat(cr, D.circle(12 + dx, 8 + dy + 1, 2.2), c, 0.85)
    return s


def point_marker(open_):
    s, cr = D.surface(48, 48)
    D.ground_shadow(cr, 24, 40, 16, 5, 0.35)
    tone = P.ORANGE if open_ else P.GREY
    D.part(cr, D.circle(24, 22, 17), P.CREAM if open_ else P.Tone("#d8d2c8"), shadow=4, width=2.6)
    D.part(cr, D.circle(24, 22, 12), tone, shadow=4, rim=1.6, width=2.2)
    if open_:
        D.part(cr, D.star(24, 22, 8, 3.6), P.Tone("#fff7d0"), shadow=1.2, rim=0, width=1.6)
    else:
        D.part(cr, D.rounded_rect(18, 21, 12, 9, 2), P.IRON, shadow=1.5, width=1.8)
        cr.new_path()
        cr.arc(24, 21, 4, math.pi, 2 * math.pi)
        D.set_colour(cr, P.OUTLINE)
        cr.set_line_width(2.2)
        cr.stroke()
    return s


def register():
    for name, light in LIGHTS.items():
        add_picture(f"backgrounds/{name}/far.png", lambda l=light: far_layer(l), f"battle background, {name}: sky, sun or moon, mountains, river (back layer)", "backgrounds")
        add_picture(f"backgrounds/{name}/near.png", lambda l=light: near_layer(l), f"battle background, {name}: hills, trees and bushes over a transparent sky (mid layer)", "backgrounds")
        add_picture(f"backgrounds/{name}/floor.png", lambda l=light: floor(l), f"battle floor strip, {name}: grass lip over dirt and stones; tiles left to right", "backgrounds")
    add_picture("map/level_map.png", level_map, "level map: the river valley with the trail; level points at " + ", ".join(f"({x}, {y})" for x, y in LEVEL_POINTS), "map")
    add_picture("map/token.png", token, "the player's beaver on the level map; its feet at (32, 60)", "map")
    add_picture("map/footprint.png", footprint, "a footprint the token leaves along the trail", "map")
    add_picture("map/point_open.png", lambda: point_marker(True), "level marker, open", "map")
    add_picture("map/point_locked.png", lambda: point_marker(False), "level marker, locked", "map")
