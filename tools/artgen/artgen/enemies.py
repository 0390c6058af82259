"""The four enemy kinds: otter soldier, wolf, crocodile and the big bear (facing left)."""

import math

from . import beavers
from . import paint as D
from . import palette as P
from . import rig
from .registry import add_picture


def angry_brow(cr, x, y, w=6):
    rig.brow(cr, x, y, w, 0.45, width=3)


# Otter soldier: sleek, pale face, whiskers, red bandana, long spear.


def otter_head(cr, b, pose):
    D.part(cr, D.circle(-12, -14, 5), b.fur_back, shadow=1.5, width=b.line)
    D.part(cr, D.ellipse(0, 0, 19, 17), b.fur, shadow=5, width=b.line)
    D.part(cr, D.ellipse(13, 5, 13, 9), b.belly, shadow=2.5, width=b.line)
    if pose.mouth == "open":
        D.part(cr, D.ellipse(15, 12, 5, 3.5), P.Tone("#7a2a22"), shadow=0, rim=0, width=1.8)
    D.part(cr, D.ellipse(24, 1, 4.5, 3.5), P.NOSE, shadow=1, width=1.8)
    for dy in (-1, 2.5, 6):
        D.line(cr, [(20, 5 + dy * 0.3), (33, 2 + dy * 1.6)], P.OUTLINE, 1.1, 0.85)
    D.part(cr, D.polygon([(14, 9), (16, 14), (18, 9)]), P.TEETH, shadow=0, rim=0, width=1.2)
    rig.eye(cr, 8, -5, 4.5, pose.eyes)
    if pose.eyes == "open":
        angry_brow(cr, 8, -12, 5)
    # Bandana round the brow, knot trailing behind.
    D.part(cr, D.polygon([(-17, -8), (-30, -2), (-27, 4), (-16, -3)]), P.CRIMSON, shadow=1.5, width=2)
    D.part(cr, D.polygon([(-17, -8), (-28, -14), (-30, -8), (-16, -4)]), P.CRIMSON, shadow=1.5, width=2)
    band = lambda c: (c.arc(0, 2, 19.5, math.pi * 1.08, math.pi * 1.75), c.arc_negative(0, 4, 15, math.pi * 1.75, math.pi * 1.08), c.close_path())
    D.part(cr, band, P.CRIMSON, shadow=2, width=2.2)
    for a in (1.3, 1.45, 1.6):
        D.flat(cr, D.circle(17.5 * math.cos(math.pi * a), 3 + 17.5 * math.sin(math.pi * a), 1.2), P.WHITE, 0.85)


def otter_tail(cr, b, pose):
    D.part(cr, D.capsule(0, 0, -34, 12, 8, 3), b.fur, shadow=3, width=b.line)


def spear(cr, b, pose):
    D.part(cr, D.capsule(-16, 0, 32, 0, 2.6), P.WOOD, shadow=1.5, width=2)
    D.part(cr, D.polygon([(30, -6), (46, 0), (30, 6), (33, 0)]), P.STEEL, shadow=2, width=2)
    D.part(cr, D.rounded_rect(26, -3.5, 6, 7, 1.5), P.CRIMSON, shadow=1, width=1.6)


def otter_vest(cr, b, pose):
    cx, cy, rx, ry = b.body
    cr.save()
    cr.new_path()
    D.ellipse(cx, cy, rx, ry)(cr)
    cr.clip()
    D.part(cr, D.polygon([(cx - rx, cy - ry * 0.6), (cx + rx * 0.2, cy - ry * 0.6), (cx - rx * 0.1, cy + ry * 0.55), (cx - rx, cy + ry * 0.55)]), P.LEATHER, shadow=3, width=2)
    cr.restore()
    beavers.belt(P.Tone("#4a3328"), P.STEEL)(cr, b, pose)


# Wolf: grey-blue, tall pointed ears, long snout, plum shoulder cloak, axe.


def wolf_head(cr, b, pose):
    for dx, tone in ((-10, b.fur_back), (-2, b.fur)):
        D.part(cr, D.polygon([(dx - 6, -12), (dx - 2, -34), (dx + 8, -14)]), tone, shadow=2.5, width=b.line)
        D.flat(cr, D.polygon([(dx - 3, -14), (dx - 1.5, -28), (dx + 4, -15)]), P.rgb("#e7a9a4"), 0.8)
    D.part(cr, D.ellipse(0, 0, 18, 16), b.fur, shadow=5, width=b.line)
    jaw_open = pose.mouth == "open"
    if jaw_open:
        D.part(cr, D.polygon([(6, 6), (30, 10), (26, 15), (6, 12)]), P.Tone("#7a2a22"), shadow=0, rim=0, width=1.8)
    D.part(cr, D.polygon([(4, 7), (28, 8 + (4 if jaw_open else 0)), (22, 13 + (4 if jaw_open else 0)), (4, 12)]), b.belly, shadow=1.5, width=2)
    snout = D.smooth([(4, -6), (22, -5), (34, -1), (34, 5), (22, 8), (6, 9)])
    D.part(cr, snout, b.fur, shadow=3, width=b.line)
    D.part(cr, D.ellipse(34, 0, 4.5, 3.5), P.NOSE, shadow=1, width=1.8)
    for x in (14, 24):
        D.part(cr, D.polygon([(x, 8), (x + 2.5, 14), (x + 5, 8)]), P.TEETH, shadow=0, rim=0, width=1.2)
    D.part(cr, D.polygon([(-14, 8), (-6, 18), (-2, 9), (4, 16), (6, 8)]), b.belly, shadow=1.5, width=2)
    rig.eye(cr, 8, -5, 4.2, pose.eyes)
    if pose.eyes == "open":
        D.flat(cr, D.circle(9, -5, 1.5), P.rgb("#f0d040"), 0.9)
        angry_brow(cr, 8, -11, 6)


def wolf_tail(cr, b, pose):
    D.part(cr, D.smooth([(0, -6), (-18, -14), (-31, -6), (-28, 4), (-14, 8), (0, 6)]), b.fur, shadow=4, width=b.line)
    D.part(cr, D.smooth([(-22, -9), (-31, -6), (-28, 3), (-21, 2)]), b.belly, shadow=1, rim=0, width=1.8)


def wolf_cloak(cr, b, pose):
    cx, cy, rx, ry = b.body
    D.part(cr, D.smooth([(cx - rx - 2, cy - ry * 0.7), (cx + rx * 0.7, cy - ry * 0.85), (cx + rx * 0.5, cy - ry * 0.35), (cx - rx * 0.4, cy - ry * 0.1), (cx - rx - 4, cy - ry * 0.2)]), P.PLUM, shadow=3, width=b.line)
    for i in range(3):
        x = cx - rx * 0.6 + i * 9
        D.part(cr, D.polygon([(x - 3, cy - ry * 0.75), (x, cy - ry * 0.75 - 7), (x + 3, cy - ry * 0.75)]), P.BONE, shadow=0.8, rim=0, width=1.4)
    beavers.belt(P.LEATHER, P.STEEL)(cr, b, pose)


def axe(cr, b, pose):
    D.part(cr, D.capsule(-6, 0, 38, 0, 3), P.WOOD_DARK, shadow=1.5, width=2)
    blade = lambda c: (c.move_to(28, -2), c.curve_to(32, -18, 46, -20, 48, -16), c.curve_to(42, -6, 42, 6, 48, 16), c.curve_to(46, 20, 32, 18, 28, 2), c.close_path())
    cr.save()
    cr.rotate(0)
    D.part(cr, blade, P.STEEL, shadow=4, width=b.line)
    cr.restore()
    D.line(cr, [(46, -14), (42, 0), (46, 14)], P.WHITE, 1.4, 0.8)


# Crocodile: green, long toothy jaws, ridged back and tail, bone club.


def croc_head(cr, b, pose):
    gape = 6 if pose.mouth == "open" else 0
    D.part(cr, D.rounded_rect(-6, 2 + gape, 44, 10, 5), b.belly, shadow=2, width=b.line)
    for i in range(5):
        x = 8 + i * 6
        D.part(cr, D.polygon([(x, 2 + gape), (x + 2.5, -3 + gape), (x + 5, 2 + gape)]), P.TEETH, shadow=0, rim=0, width=1.1)
    upper = D.smooth([(-14, -10), (0, -16), (16, -11), (40, -6), (44, 0), (40, 4), (10, 4), (-12, 8)])
    D.part(cr, upper, b.fur, shadow=4, width=b.line)
    for i in range(5):
        x = 9 + i * 6
        D.part(cr, D.polygon([(x, 3), (x + 2.5, 8), (x + 5, 3)]), P.TEETH, shadow=0, rim=0, width=1.1)
    D.flat(cr, D.ellipse(39, -4, 1.6, 1.1), P.OUTLINE)
    D.part(cr, D.ellipse(2, -15, 9, 7.5), b.fur, shadow=2, width=b.line)
    rig.eye(cr, 3, -16, 4.6, pose.eyes)
    if pose.eyes == "open":
        D.flat(cr, D.ellipse(4, -16, 1.2, 3), P.rgb("#e2c132"), 0.9)
        angry_brow(cr, 3, -22, 6)
    for x, y in ((16, -7), (24, -5), (10, -4)):
        D.flat(cr, D.circle(x, y, 1.6), b.fur.dark, 0.9)


def croc_tail(cr, b, pose):
    D.part(cr, D.smooth([(2, -10), (-18, -10), (-44, 4), (-50, 12), (-30, 12), (0, 8)]), b.fur, shadow=4, width=b.line)
    for i in range(4):
        x = -10 - i * 9
        y = -9 + i * 4
        D.part(cr, D.polygon([(x - 4, y + 1), (x - 1, y - 6), (x + 3, y + 1)]), b.fur_back, shadow=1, rim=0, width=1.6)


def croc_body(cr, b, pose):
    cx, cy, rx, ry = b.body
    cr.save()
    cr.new_path()
    D.ellipse(b.belly_shape[0], b.belly_shape[1], b.belly_shape[2], b.belly_shape[3])(cr)
    cr.clip()
    for i in range(-3, 4):
        y = b.belly_shape[1] + i * 6
        D.line(cr, [(cx - rx, y), (cx + rx, y)], P.CROC_BELLY.dark, 1.4, 0.8)
    cr.restore()
    for i in range(4):
        a = math.pi * (1.15 + i * 0.13)
        x, y = cx + rx * math.cos(a), cy + ry * math.sin(a)
        D.part(cr, D.polygon([(x - 4, y + 2), (x - 2 + 3 * math.cos(a), y - 6 + 3 * math.sin(a)), (x + 4, y + 1)]), b.fur_back, shadow=1, rim=0, width=1.6)
    D.part(cr, D.polygon([(cx - rx * 0.9, cy + ry * 0.4), (cx + rx * 0.9, cy + ry * 0.4), (cx + rx * 0.5, cy + ry * 0.95), (cx - rx * 0.2, cy + ry * 0.8)]), P.CRIMSON, shadow=2, width=2)
    beavers.belt(P.LEATHER, P.BONE)(cr, b, pose)


def bone_club(cr, b, pose):
    D.part(cr, D.capsule(-4, 0, 34, 0, 4, 5), P.BONE, shadow=2, width=2.2)
    for dy in (-5, 5):
        D.part(cr, D.circle(38, dy, 6), P.BONE, shadow=2, width=2.2)
        D.part(cr, D.circle(-6, dy * 0.7, 4), P.BONE, shadow=1.5, width=2)


# Bear: the big one. Dark fur, tan muzzle, iron spiked pauldrons, huge claws.


def bear_head(cr, b, pose):
    for x, tone in ((-14, b.fur_back), (8, b.fur)):
        D.part(cr, D.circle(x, -19, 8), tone, shadow=2, width=b.line)
        D.flat(cr, D.circle(x + 1, -18, 4), P.BEAR_MUZZLE.dark)
    D.part(cr, D.ellipse(0, 0, 24, 21), b.fur, shadow=6, width=b.line)
    if pose.mouth == "open":
        D.part(cr, D.ellipse(18, 11, 8, 6), P.Tone("#7a2a22"), shadow=0, rim=0, width=2)
        for x in (13, 22):
            D.part(cr, D.polygon([(x, 6), (x + 2.5, 11), (x + 5, 6)]), P.TEETH, shadow=0, rim=0, width=1.1)
    D.part(cr, D.ellipse(16, 4, 13, 10), b.belly, shadow=3, width=b.line)
    D.part(cr, D.ellipse(26, 0, 6, 4.5), P.NOSE, shadow=1.5, width=2)
    rig.eye(cr, 8, -6, 4.2, pose.eyes)
    if pose.eyes == "open":
        angry_brow(cr, 8, -12, 7)
    D.part(cr, D.capsule(-6, 12, 2, 17, 2.5), P.Tone("#e7e2d8"), shadow=0.5, rim=0, width=1.4)


def bear_tail(cr, b, pose):
    D.part(cr, D.circle(-4, 0, 8), b.fur, shadow=2, width=b.line)


def bear_armour(cr, b, pose):
    cx, cy, rx, ry = b.body
    D.part(cr, D.polygon([(cx - rx * 0.9, cy - ry * 0.2), (cx + rx * 0.6, cy + ry * 0.55), (cx + rx * 0.45, cy + ry * 0.75), (cx - rx, cy + ry * 0.05)]), P.CRIMSON, shadow=2, width=2)
    sx, sy = b.shoulder
    for i in range(3):
        a = math.pi * (1.1 + i * 0.2)
        D.part(cr, D.polygon([(sx + 10 * math.cos(a - 0.25), sy + 10 * math.sin(a - 0.25)), (sx + 22 * math.cos(a), sy + 22 * math.sin(a)), (sx + 10 * math.cos(a + 0.25), sy + 10 * math.sin(a + 0.25))]), P.STEEL, shadow=1.5, width=2)
    D.part(cr, D.ellipse(sx - 2, sy, 16, 12, -0.2), P.IRON, shadow=4, width=b.line)
    for a in (0.8, 1.4, 2.0):
        D.flat(cr, D.circle(sx - 2 + 11 * math.cos(a + 3), sy + 8 * math.sin(a + 3), 1.5), P.STEEL.light)


def make_builds():
    otter = rig.Build(
        name="otter", fur=P.OTTER, fur_back=P.Tone(P.shade(P.OTTER.base, 0.2)), belly=P.OTTER_BELLY,
        hip_y=-26.0, leg_len=22.0, leg_r=(6.5, 5.5), foot=(9.0, 5.0),
        body=(0.0, -50.0, 19.0, 30.0), belly_shape=(6.0, -46.0, 11.0, 22.0), shoulder=(5.0, -66.0),
        arm_len=20.0, arm_r=(5.5, 4.5), hand_r=5.5, head_at=(8.0, -86.0),
        head=otter_head, tail=otter_tail, tail_at=(-14.0, -26.0), torso=[otter_vest],
        weapon=spear, weapon_rest=-1.35, weapon_reach=46.0,
    )
    wolf = rig.Build(
        name="wolf", fur=P.WOLF, fur_back=P.Tone(P.shade(P.WOLF.base, 0.2)), belly=P.WOLF_PALE,
        hip_y=-26.0, leg_len=21.0, leg_r=(7.0, 5.5), foot=(10.0, 5.0), stance=0.14,
        body=(0.0, -50.0, 22.0, 29.0), belly_shape=(8.0, -46.0, 12.0, 20.0), shoulder=(6.0, -64.0),
        arm_len=21.0, arm_r=(6.0, 5.0), hand_r=6.0, head_at=(12.0, -82.0),
        head=wolf_head, tail=wolf_tail, tail_at=(-18.0, -32.0), torso=[wolf_cloak],
        weapon=axe, weapon_rest=-1.0, weapon_reach=44.0, claws=True,
    )
    croc = rig.Build(
        name="croc", fur=P.CROC, fur_back=P.Tone(P.shade(P.CROC.base, 0.2)), belly=P.CROC_BELLY,
        hip_y=-22.0, hip_gap=8.0, leg_len=18.0, leg_r=(8.0, 7.0), foot=(11.0, 5.5), stance=0.08,
        body=(0.0, -46.0, 25.0, 28.0), belly_shape=(8.0, -44.0, 14.0, 22.0), shoulder=(6.0, -60.0),
        arm_len=18.0, arm_r=(6.5, 5.5), hand_r=6.0, head_at=(10.0, -78.0),
        head=croc_head, tail=croc_tail, tail_at=(-16.0, -24.0), torso=[croc_body],
        weapon=bone_club, weapon_rest=-1.0, weapon_reach=40.0, claws=True,
    )
    bear = rig.Build(
        name="bear", fur=P.BEAR, fur_back=P.Tone(P.shade(P.BEAR.base, 0.22)), belly=P.BEAR_MUZZLE,
        hip_y=-26.0, hip_gap=11.0, leg_len=20.0, leg_r=(11.0, 10.0), foot=(13.0, 7.0),
        body=(0.0, -54.0, 34.0, 34.0), belly_shape=(10.0, -50.0, 20.0, 24.0), shoulder=(8.0, -70.0),
        arm_len=21.0, arm_r=(10.0, 9.0), hand_r=10.0, head_at=(14.0, -96.0), line=3.0,
        head=bear_head, tail=bear_tail, tail_at=(-32.0, -40.0), torso=[bear_armour],
        weapon=None, weapon_reach=20.0, claws=True,
    )
    otter.style, bear.style = "thrust", "maul"
    return {"otter": (otter, "thrust", 128), "wolf": (wolf, "swing", 128), "croc": (croc, "swing", 128), "bear": (bear, "maul", 160)}


KIND_TEXT = {"otter": "水獺兵, the otter soldier", "wolf": "野狼, the wolf", "croc": "鱷魚, the crocodile", "bear": "熊, the bear (big)"}
SCALE = {"otter": 0.86, "wolf": 0.86, "croc": 0.86, "bear": 1.0}


def register():
    for kind, (build, style, size) in make_builds().items():
        frames = rig.frames_for(style)
        for name in rig.FRAME_NAMES:
            action, index = name.split("_")
            add_picture(
                f"enemies/{kind}/{name}.png",
                lambda b=build, p=frames[name], s=size, k=kind: beavers.render(b, p, s, SCALE[k], mirror=True),
                f"{KIND_TEXT[kind]}: {beavers.FRAME_TEXT[action]} frame {index}",
                "enemies",
            )
