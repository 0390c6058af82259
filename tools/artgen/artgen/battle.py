"""Battle pieces: both sides' bases, the cannon and its shots, the arrow, the reward chests."""

import math
import random

from . import paint as D
from . import palette as P
from .registry import add_picture

BASE_W, BASE_H = 220, 260
GROUND = BASE_H - 8


def log_end(cr, x, y, r):
    D.part(cr, D.circle(x, y, r), P.Tone("#d9a56a"), shadow=r * 0.25, width=2)
    cr.new_path()
    cr.arc(x, y, r * 0.55, 0, 2 * math.pi)
    D.set_colour(cr, P.WOOD_DARK.base, 0.7)
    cr.set_line_width(1.2)
    cr.stroke()


def flag(cr, x, y, h, tone, wave=0.0):
    D.part(cr, D.capsule(x, y, x, y - h, 2.6), P.WOOD_DARK, shadow=1, width=2)
    D.part(cr, D.circle(x, y - h, 4), P.GOLD, shadow=1, width=1.8)
    top = y - h + 4
    D.part(cr, lambda c: (c.move_to(x + 2, top), c.curve_to(x + 18, top - 6 + wave, x + 30, top + 6 - wave, x + 46, top + 2), c.line_to(x + 38, top + 14), c.line_to(x + 46, top + 26), c.curve_to(x + 30, top + 30 - wave, x + 18, top + 18 + wave, x + 2, top + 24), c.close_path()), tone, shadow=3, width=2.2)


def player_base():
    s, cr = D.surface(BASE_W, BASE_H)
    cx = BASE_W / 2
    D.ground_shadow(cr, cx, GROUND, 100, 10, 0.35)
    # The lodge: a dome of stacked logs and sticks with mud between them.
    dome = lambda c: (c.move_to(cx - 100, GROUND), c.curve_to(cx - 98, GROUND - 150, cx + 98, GROUND - 150, cx + 100, GROUND), c.close_path())
    D.part(cr, dome, P.Tone("#8a6040"), shadow=22, width=3)
    rng = random.Random(5)
    cr.save()
    cr.new_path()
    dome(cr)
    cr.clip()
    for row in range(9):
        y = GROUND - 8 - row * 14
        x = cx - 110 + (row % 2) * 14
        while x < cx + 110:
            length = rng.uniform(30, 54)
            tone = P.WOOD if rng.random() < 0.6 else P.Tone("#b98550")
            D.part(cr, D.capsule(x, y + rng.uniform(-2, 2), x + length, y + rng.uniform(-2, 2), 6.2), tone, shadow=3, rim=1.4, width=2)
            x += length + 4
    for _ in range(14):
        a = rng.uniform(0.2, 2.9)
        r = rng.uniform(30, 90)
        x0, y0 = cx + r * math.cos(a) * 1.05, GROUND - 20 - r * math.sin(a) * 0.95
        D.line(cr, [(x0, y0), (x0 + rng.uniform(-20, 20), y0 + rng.uniform(-10, 10))], P.WOOD_DARK.dark, 2.4, 0.8)
    cr.restore()
    cr.new_path()
    dome(cr)
    D.set_colour(cr, P.OUTLINE)
    cr.set_line_width(3)
    cr.stroke()
    # Door, window and the cannon deck on top (the cannon itself is its own picture).
    D.part(cr, lambda c: (c.move_to(cx - 24, GROUND), c.line_to(cx - 24, GROUND - 34), c.arc(cx, GROUND - 34, 24, math.pi, 2 * math.pi), c.line_to(cx + 24, GROUND), c.close_path()), P.Tone("#3a2418"), shadow=6, width=3)
    for i in range(3):
        D.line(cr, [(cx - 16 + i * 16, GROUND - 2), (cx - 16 + i * 16, GROUND - 44 + abs(i - 1) * 6)], P.Tone("#5a3a28").base, 2)
    D.part(cr, D.circle(cx + 56, GROUND - 66, 12), P.Tone("#ffd36a", dark=P.rgb("#f0a23a")), shadow=3, width=2.6)
    D.line(cr, [(cx + 44, GROUND - 66), (cx + 68, GROUND - 66)], P.OUTLINE, 2.2)
    D.line(cr, [(cx + 56, GROUND - 78), (cx + 56, GROUND - 54)], P.OUTLINE, 2.2)
    for x in (-40, 40):
        D.part(cr, D.rounded_rect(cx + x - 4, GROUND - 124, 8, 24, 2), P.WOOD_DARK, shadow=1.5, width=2)
    D.part(cr, D.rounded_rect(cx - 58, GROUND - 132, 116, 14, 4), P.WOOD_DARK, shadow=4, width=2.6)
    for x in (-50, 50):
        log_end(cr, cx + x, GROUND - 125, 8)
    flag(cr, cx - 78, GROUND - 60, 150, P.TEAM, 2)
    # A carved tooth sign above the door: the beavers' mark.
    D.part(cr, D.rounded_rect(cx - 18, GROUND - 92, 36, 24, 6), P.CREAM, shadow=3, width=2.4)
    D.part(cr, D.rounded_rect(cx - 9, GROUND - 88, 8, 14, 2), P.TEETH, shadow=1, rim=0, width=1.8)
    D.part(cr, D.rounded_rect(cx + 1, GROUND - 88, 8, 14, 2), P.TEETH, shadow=1, rim=0, width=1.8)
    return s


def enemy_base(kind):
    s, cr = D.surface(BASE_W, BASE_H)
    cx = BASE_W / 2
    D.ground_shadow(cr, cx, GROUND, 100, 10, 0.35)
    rng = random.Random(60 + kind)
    if kind == 0:
        # Palisade of sharpened logs round a watch tower.
        D.part(cr, D.rounded_rect(cx - 34, GROUND - 200, 68, 200, 4), P.WOOD_DARK, shadow=10, width=3)
        D.part(cr, D.polygon([(cx - 46, GROUND - 196), (cx, GROUND - 236), (cx + 46, GROUND - 196)]), P.CRIMSON, shadow=8, width=3)
        D.part(cr, D.rounded_rect(cx - 40, GROUND - 200, 80, 12, 3), P.WOOD, shadow=3, width=2.4)
        D.part(cr, D.rounded_rect(cx - 12, GROUND - 180, 24, 30, 10), P.Tone("#2a1a14"), shadow=2, width=2.4)
        for i in range(11):
            x = cx - 100 + i * 20
            h = 110 + (8 if i % 2 else 0) + rng.uniform(-6, 6)
            D.part(cr, D.polygon([(x - 10, GROUND), (x - 10, GROUND - h), (x, GROUND - h - 16), (x + 10, GROUND - h), (x + 10, GROUND)]), P.WOOD, shadow=5, rim=1.4, width=2.4)
        for y in (GROUND - 30, GROUND - 86):
            D.part(cr, D.rounded_rect(cx - 104, y, 208, 9, 3), P.WOOD_DARK, shadow=2, width=2.2)
        D.part(cr, lambda c: (c.move_to(cx - 28, GROUND), c.line_to(cx - 28, GROUND - 52), c.arc(cx, GROUND - 52, 28, math.pi, 2 * math.pi), c.line_to(cx + 28, GROUND), c.close_path()), P.Tone("#3a2418"), shadow=6, width=3)
        for i in range(4):
            D.line(cr, [(cx - 21 + i * 14, GROUND), (cx - 21 + i * 14, GROUND - 70 + abs(i - 1.5) * 6)], P.IRON.base, 3)
        flag(cr, cx + 30, GROUND - 228, 26, P.CRIMSON, -2)
    elif kind == 1:
        # A stone keep with battlements and plum banners.
        stone = P.Tone("#b3aca3")
        D.part(cr, D.rounded_rect(cx - 70, GROUND - 200, 140, 200, 4), stone, shadow=16, width=3)
        for i in range(6):
            D.part(cr, D.rounded_rect(cx - 76 + i * 26, GROUND - 222, 20, 26, 2), stone, shadow=4, width=2.6)
        D.part(cr, D.rounded_rect(cx - 78, GROUND - 204, 156, 10, 2), P.Tone("#8f877d"), shadow=2, width=2.4)
        cr.save()
        cr.new_path()
        D.rounded_rect(cx - 70, GROUND - 194, 140, 194, 4)(cr)
        cr.clip()
        for row in range(10):
            y = GROUND - 194 + row * 20
            off = (row % 2) * 18
            for col in range(-1, 6):
                x = cx - 70 + off + col * 36
                D.line(cr, [(x, y), (x, y + 20)], P.Tone("#8f877d").dark, 1.6, 0.7)
            D.line(cr, [(cx - 70, y), (cx + 70, y)], P.Tone("#8f877d").dark, 1.6, 0.7)
        cr.restore()
        for x in (-40, 40):
            D.part(cr, D.rounded_rect(cx + x - 5, GROUND - 170, 10, 28, 5), P.Tone("#2a1a14"), shadow=1, width=2)
            D.part(cr, D.polygon([(cx + x - 16, GROUND - 130), (cx + x + 16, GROUND - 130), (cx + x + 16, GROUND - 70), (cx + x, GROUND - 80), (cx + x - 16, GROUND - 70)]), P.PLUM, shadow=4, width=2.4)
            D.part(cr, D.star(cx + x, GROUND - 108, 8, 3.5), P.GOLD, shadow=1, width=1.6)
        D.part(cr, lambda c: (c.move_to(cx - 26, GROUND), c.line_to(cx - 26, GROUND - 48), c.arc(cx, GROUND - 48, 26, math.pi, 2 * math.pi), c.line_to(cx + 26, GROUND), c.close_path()), P.WOOD_DARK, shadow=6, width=3)
        for i in range(3):
            D.line(cr, [(cx - 26, GROUND - 14 - i * 18), (cx + 26, GROUND - 14 - i * 18)], P.IRON.base, 3)
        for x in (-34, 34):
            cr.set_source(D.radial(cx + x, GROUND - 60, 14, [(0, P.rgb("#ffe08a"), 0.9), (1, P.rgb("#ff8a2a"), 0)]))
            cr.arc(cx + x, GROUND - 60, 14, 0, 2 * math.pi)
            cr.fill()
            D.part(cr, D.polygon([(cx + x - 4, GROUND - 56), (cx + x, GROUND - 68), (cx + x + 4, GROUND - 56)]), P.Tone("#ffb23a"), shadow=1, rim=0, width=1.4)
        flag(cr, cx - 2, GROUND - 222, 30, P.PLUM, 2)
    else:
        # The dark fortress: slate rock, spikes, a toothed gate and red windows.
        slate = P.Tone("#5d5f73")
        body = D.polygon([(cx - 96, GROUND), (cx - 84, GROUND - 150), (cx - 60, GROUND - 170), (cx - 40, GROUND - 150), (cx - 20, GROUND - 214), (cx + 20, GROUND - 214), (cx + 40, GROUND - 150), (cx + 60, GROUND - 170), (cx + 84, GROUND - 150), (cx + 96, GROUND)])
        D.part(cr, body, slate, shadow=18, width=3)
        for x, y, h in ((-84, 150, 34), (-60, 170, 40), (-20, 214, 36), (20, 214, 36), (60, 170, 40), (84, 150, 34)):
            D.part(cr, D.polygon([(cx + x - 8, GROUND - y + 4), (cx + x, GROUND - y - h), (cx + x + 8, GROUND - y + 4)]), P.Tone("#3e3f52"), shadow=3, width=2.4)
        for x, y in ((-50, 120), (50, 120), (0, 180)):
            D.part(cr, D.rounded_rect(cx + x - 8, GROUND - y, 16, 22, 8), P.Tone("#ff5a3a", dark=P.rgb("#c02a1a")), shadow=3, width=2.4)
            cr.set_source(D.radial(cx + x, GROUND - y + 11, 22, [(0, P.rgb("#ff7a3a"), 0.45), (1, P.rgb("#ff3a1a"), 0)]))
            cr.arc(cx + x, GROUND - y + 11, 22, 0, 2 * math.pi)
            cr.fill()
        gate = lambda c: (c.move_to(cx - 36, GROUND), c.line_to(cx - 36, GROUND - 56), c.arc(cx, GROUND - 56, 36, math.pi, 2 * math.pi), c.line_to(cx + 36, GROUND), c.close_path())
        D.part(cr, gate, P.Tone("#1e1820"), shadow=4, width=3)
        for i in range(6):
            x = cx - 30 + i * 12
            top = GROUND - 56 - math.sqrt(max(0, 36 ** 2 - (x + 6 - cx) ** 2)) + 6
            D.part(cr, D.polygon([(x, top), (x + 6, top + 16), (x + 12, top)]), P.BONE, shadow=1.5, rim=0, width=1.8)
        for i in range(6):
            x = cx - 30 + i * 12
            D.part(cr, D.polygon([(x, GROUND), (x + 6, GROUND - 14), (x + 12, GROUND)]), P.BONE, shadow=1.5, rim=0, width=1.8)
        flag(cr, cx + 4, GROUND - 210, 32, P.CRIMSON, -2)
    return s


CANNON_W, CANNON_H = 160, 100


def cannon(fire=None):
    """The player's cannon facing right; fire 0..2 adds the muzzle flash and the recoil."""
    s, cr = D.surface(CANNON_W, CANNON_H)
    recoil = (0, 8, 4)[fire] if fire is not None else 0
    D.ground_shadow(cr, 62, 92, 46, 6, 0.3)
    cr.save()
    cr.translate(64 - recoil, 58)
    cr.rotate(-0.32)
    D.part(cr, D.rounded_rect(-6, -12, 70, 24, 10), P.IRON, shadow=7, width=3)
    D.part(cr, D.rounded_rect(56, -15, 14, 30, 5), P.IRON, shadow=4, width=2.6)
    D.part(cr, D.circle(-10, 0, 12), P.IRON, shadow=4, width=2.6)
    D.part(cr, D.circle(-24, 0, 5), P.IRON, shadow=1.5, width=2.2)
    for x in (14, 38):
        D.part(cr, D.rounded_rect(x, -13.5, 6, 27, 2), P.GOLD, shadow=1.5, width=2)
    D.flat(cr, D.rounded_rect(4, -8, 46, 4, 2), P.WHITE, 0.5)
    cr.restore()
    carriage = D.polygon([(22 - recoil, 84), (34 - recoil, 54), (80 - recoil, 58), (92 - recoil, 84)])
    D.part(cr, carriage, P.WOOD, shadow=6, width=3)
    D.part(cr, D.rounded_rect(26 - recoil, 70, 64, 6, 2), P.WOOD_DARK, shadow=1, width=1.8)
    for wx in (38, 76):
        x = wx - recoil
        D.part(cr, D.circle(x, 82, 14), P.WOOD_DARK, shadow=4, width=3)
        for k in range(4):
            a = k * math.pi / 4 + (recoil * 0.08)
            D.line(cr, [(x - 11 * math.cos(a), 82 - 11 * math.sin(a)), (x + 11 * math.cos(a), 82 + 11 * math.sin(a))], P.WOOD.base, 2.4)
        D.part(cr, D.circle(x, 82, 4), P.IRON, shadow=1, width=2)
    D.part(cr, D.rounded_rect(2 - recoil, 74, 20, 8, 3), P.TEAM, shadow=1.5, width=2)
    if fire is not None:
        mx, my = muzzle(recoil)
        if fire == 0:
            D.part(cr, D.star(mx + 12, my - 4, 26, 12, 9, -0.32), P.Tone("#ffd34a", dark=P.rgb("#ff8a2a")), shadow=5, width=2.4)
            D.flat(cr, D.star(mx + 10, my - 3, 14, 6, 9, -0.1), P.WHITE)
        elif fire == 1:
            D.part(cr, D.combine(D.circle(mx + 14, my - 6, 13), D.circle(mx + 28, my - 10, 10), D.circle(mx + 6, my - 14, 9)), P.Tone("#ffb23a", dark=P.rgb("#e0602a")), shadow=4, width=2.4)
            D.flat(cr, D.circle(mx + 14, my - 6, 6), P.Tone("#fff2a0").base)
        else:
            D.part(cr, D.combine(D.circle(mx + 16, my - 10, 11), D.circle(mx + 30, my - 16, 9), D.circle(mx + 6, my - 18, 8)), P.Tone("#d8d2c8"), shadow=3, width=2.2, alpha=0.85)
    return s


def muzzle(recoil=0):
    a = -0.32
    return 64 - recoil + 70 * math.cos(a), 58 + 70 * math.sin(a)


def shell():
    s, cr = D.surface(28, 28)
    D.part(cr, D.circle(14, 14, 10), P.Tone("#4a4f58"), shadow=4, width=2.4)
    D.flat(cr, D.ellipse(10.5, 10, 3.5, 2.4, -0.6), P.WHITE, 0.7)
    return s


def explosion(i):
    s, cr = D.surface(128, 128)
    rng = random.Random(90)
    cx, cy = 64, 76
    fire = P.Tone("#ffb23a", dark=P.rgb("#e0602a"), light=P.rgb("#ffe88a"))
    smoke = P.Tone("#8d877f")
    puffs = [(rng.uniform(-1, 1), rng.uniform(-1, 0.6), rng.uniform(0.5, 0.9)) for _ in range(9)]
    if i == 0:
        D.part(cr, D.star(cx, cy, 30, 12, 10), P.Tone("#fff2a0", dark=P.rgb("#ffc43a")), shadow=5, width=2.4)
        D.flat(cr, D.circle(cx, cy, 10), P.WHITE)
        return s
    grow = (0, 0.75, 1.0, 1.15, 1.2, 1.25)[i]
    if i >= 2:
        ring_r = 34 + i * 9
        cr.new_path()
        cr.arc(cx, cy, ring_r, 0, 2 * math.pi)
        D.set_colour(cr, P.WHITE, max(0.0, 0.8 - 0.2 * i))
        cr.set_line_width(5 - i * 0.6)
        cr.stroke()
    smoke_amount = (0, 0, 0.2, 0.55, 0.9, 1.0)[i]
    fire_amount = (0, 1, 1, 0.75, 0.25, 0)[i]
    alpha = (1, 1, 1, 1, 0.85, 0.5)[i]
    rise = (0, 0, 2, 6, 12, 18)[i]
    if smoke_amount:
        blobs = [D.circle(cx + dx * 32 * grow, cy + dy * 24 * grow - rise, r * 21 * grow) for dx, dy, r in puffs]
        D.part(cr, D.combine(*blobs), smoke, shadow=6, width=2.4, alpha=alpha * smoke_amount)
    if fire_amount:
        blobs = [D.circle(cx + dx * 26 * grow, cy + dy * 22 * grow - rise, r * 20 * grow) for dx, dy, r in puffs[:6]]
        D.part(cr, D.combine(*blobs), fire, shadow=7, width=2.4, alpha=fire_amount)
        D.flat(cr, D.circle(cx, cy - rise, 12 * grow), P.rgb("#fff6c0"), fire_amount)
    if i in (2, 3):
        for k in range(7):
            a = k * 2 * math.pi / 7 + 0.3
            r = 40 + i * 8
            D.part(cr, D.circle(cx + r * math.cos(a), cy + r * math.sin(a), 3.5), P.Tone("#6e4523"), shadow=1, width=1.6)
    return s


def arrow():
    s, cr = D.surface(48, 12)
    D.line(cr, [(6, 6), (38, 6)], P.WOOD_DARK.base, 2.6)
    D.part(cr, D.polygon([(36, 2), (46, 6), (36, 10)]), P.STEEL, shadow=1, rim=0, width=1.6)
    D.part(cr, D.polygon([(2, 2), (12, 4.5), (12, 7.5), (2, 10), (5, 6)]), P.TEAM, shadow=1, rim=0, width=1.6)
    return s


# Chests: the battle's wooden reward crate and the lottery's treasure chest, each in four
# frames: closed, rattling, lid open with light, open with the prize light spilling out.


def chest(frame, w, h, body, band, trim, gem=None):
    s, cr = D.surface(w, h)
    cx, bottom = w / 2, h - 10
    bw, bh = w * 0.62, h * 0.36
    lid_h = h * 0.22
    D.ground_shadow(cr, cx, bottom, bw * 0.6, 7, 0.35)
    if frame >= 2:
        rays = 12
        for k in range(rays):
            a = -math.pi + (k + 0.5) * math.pi / rays
            spread = 0.09
            far = min(bottom - bh, w / 2) * (1.0 if frame == 3 else 0.75)
            cr.new_path()
            D.polygon([(cx, bottom - bh), (cx + far * math.cos(a - spread), bottom - bh + far * math.sin(a - spread)), (cx + far * math.cos(a + spread), bottom - bh + far * math.sin(a + spread))])(cr)
            strength = 0.7 if frame == 3 else 0.45
            cr.set_source(D.radial(cx, bottom - bh, far, [(0, P.rgb("#fff3b0"), strength), (0.7, P.rgb("#fff3b0"), strength * 0.5), (1, P.rgb("#fff3b0"), 0)]))
            cr.fill()
        D.glow(cr, w, h, D.ellipse(cx, bottom - bh, bw * 0.5, lid_h), 14, P.rgb("#ffe27a"), 0.9)
    shake = (0, 1, 0, 0)[frame]
    cr.save()
    if shake:
        cr.translate(cx, bottom)
        cr.rotate(-0.06)
        cr.translate(-cx, -bottom)
    x0, y0 = cx - bw / 2, bottom - bh
    D.part(cr, D.rounded_rect(x0, y0, bw, bh, 8), body, shadow=10, width=3)
    for fx in (0.12, 0.88):
        D.part(cr, D.rounded_rect(x0 + bw * fx - 7, y0, 14, bh, 3), band, shadow=2, width=2.4)
    D.part(cr, D.rounded_rect(x0 - 3, y0 - 2, bw + 6, 12, 4), trim, shadow=2, width=2.6)
    if frame <= 1:
        lift = (0, 6)[frame]
        lid = lambda c: (c.move_to(x0 - 4, y0 - lift), c.curve_to(x0 - 4, y0 - lid_h * 1.6 - lift, x0 + bw + 4, y0 - lid_h * 1.6 - lift, x0 + bw + 4, y0 - lift), c.close_path())
        if lift:
            D.flat(cr, D.rounded_rect(x0 + 6, y0 - lift, bw - 12, lift + 2, 2), P.rgb("#fff0a0"))
        D.part(cr, lid, body, shadow=8, width=3)
        for fx in (0.12, 0.88):
            cr.save()
            cr.new_path()
            lid(cr)
            cr.clip()
            D.part(cr, D.rounded_rect(x0 + bw * fx - 7, y0 - lid_h * 1.4 - lift, 14, lid_h * 1.5, 3), band, shadow=2, width=2.4)
            cr.restore()
        D.part(cr, D.rounded_rect(cx - 11, y0 - 12 - lift, 22, 26, 5), trim, shadow=3, width=2.4)
        D.flat(cr, D.circle(cx, y0 - 2 - lift, 3.2), P.OUTLINE)
        if gem:
            D.part(cr, D.polygon([(cx, y0 - lid_h - 10 - lift), (cx + 9, y0 - lid_h - 2 - lift), (cx, y0 - lid_h + 6 - lift), (cx - 9, y0 - lid_h - 2 - lift)]), gem, shadow=2.5, width=2.2)
        if frame == 1:
            for k in (-1, 1):
                D.line(cr, [(cx + k * (bw / 2 + 10), y0 - 20), (cx + k * (bw / 2 + 18), y0 - 30)], P.OUTLINE, 2.6)
                D.line(cr, [(cx + k * (bw / 2 + 12), y0 - 4), (cx + k * (bw / 2 + 22), y0 - 8)], P.OUTLINE, 2.6)
    else:
        # Open: the lid stands behind, the inside glows, and the prize light spills out.
        lid_back = lambda c: (c.move_to(x0 - 2, y0), c.curve_to(x0 + 6, y0 - lid_h * 2.4, x0 + bw - 6, y0 - lid_h * 2.4, x0 + bw + 2, y0), c.line_to(x0 + bw - 8, y0 - 4), c.curve_to(x0 + bw - 14, y0 - lid_h * 1.7, x0 + 14, y0 - lid_h * 1.7, x0 + 8, y0 - 4), c.close_path())
        D.part(cr, lid_back, body, shadow=6, width=3)
        D.part(cr, D.ellipse(cx, y0 + 2, bw / 2 - 4, 9), P.Tone("#fff0a0", dark=P.rgb("#ffc84a")), shadow=3, rim=0, width=2.4)
        if frame == 3:
            rng = random.Random(3)
            for k in range(9):
                x = cx + rng.uniform(-bw * 0.35, bw * 0.35)
                y = y0 - rng.uniform(8, lid_h * 2.2)
                D.part(cr, D.star(x, y, rng.uniform(5, 9), 2.5, 4, rng.uniform(0, 1)), P.Tone("#fffbe0"), shadow=0, rim=0, width=0)
            for k in range(3):
                x = cx - 24 + k * 24
                y = y0 - 6 - (k % 2) * 10
                D.part(cr, D.circle(x, y, 8), P.GOLD, shadow=2, width=2.2)
                D.line(cr, [(x - 2, y - 4), (x - 2, y + 4)], P.GOLD.dark, 2)
    cr.restore()
    return s


def battle_chest(frame):
    return chest(frame, 200, 170, P.WOOD, P.IRON, P.Tone("#8b6b4a"))


def lottery_chest(frame):
    return chest(frame, 240, 200, P.Tone("#b4473c"), P.GOLD, P.GOLD, gem=P.Tone("#4fc3e8"))


def register():
    add_picture("bases/player_base.png", player_base, "the player's base: a beaver lodge of logs with a cannon deck on top (the cannon stands on the deck, its wheels' bottom at (110, 120))", "bases")
    texts = ("wooden palisade fort", "stone keep with plum banners", "dark slate fortress with a toothed gate")
    for i in range(3):
        add_picture(f"bases/enemy_base_{i}.png", lambda i=i: enemy_base(i), f"enemy base {i}: {texts[i]}", "bases")
    add_picture("battle/cannon.png", lambda: cannon(None), f"the player's cannon (carriage and barrel, facing right; muzzle at ({muzzle()[0]:.0f}, {muzzle()[1]:.0f}))", "battle")
    for i in range(3):
        add_picture(f"battle/cannon_fire_{i}.png", lambda i=i: cannon(i), f"the cannon firing, frame {i}: flash, fire, smoke with recoil", "battle")
    add_picture("battle/shell.png", shell, "the cannon's shell", "battle")
    for i in range(6):
        add_picture(f"battle/explosion_{i}.png", lambda i=i: explosion(i), f"the shell's explosion, frame {i}", "battle")
    add_picture("battle/arrow.png", arrow, "the archer's arrow in flight, pointing right", "battle")
    names = ("closed", "rattling", "opening", "open")
    for i in range(4):
        add_picture(f"battle/chest_{i}.png", lambda i=i: battle_chest(i), f"the battle reward chest, {names[i]}", "battle")
        add_picture(f"lottery/chest_{i}.png", lambda i=i: lottery_chest(i), f"the lottery chest, {names[i]}", "lottery")
