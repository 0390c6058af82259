"""The player's three beaver kinds: warrior, archer and shield bearer (facing right)."""

import math
from dataclasses import replace

from . import paint as D
from . import palette as P
from . import pngio, rig
from .registry import add_picture


def beaver_head(helmet=None):
    def head(cr, b, pose):
        # Ear behind, then the round head, the muzzle, teeth, nose and face.
        D.part(cr, D.circle(-9, -17, 6.5), b.fur_back, shadow=2, width=b.line)
        D.flat(cr, D.circle(-9, -17, 3), P.FUR_DEEP.dark)
        D.part(cr, D.ellipse(0, 0, 21, 19.5), b.fur, shadow=6, width=b.line)
        if pose.mouth == "open":
            D.part(cr, D.ellipse(17, 11, 6, 5), P.Tone("#7a2a22"), shadow=0, rim=0, width=2)
        D.part(cr, D.rounded_rect(11.5, 6.5, 11, 11 if pose.mouth != "open" else 9, 3), P.TEETH, shadow=1.5, rim=0, width=2)
        D.line(cr, [(17, 7.5), (17, 16)], P.OUTLINE, 1.4)
        D.part(cr, D.ellipse(16, 3, 13, 9.5), b.belly, shadow=3, width=b.line)
        D.part(cr, D.ellipse(27, -1, 5.5, 4.2), P.NOSE, shadow=1.5, rim=1.2, width=2)
        D.flat(cr, D.ellipse(26, -2.5, 2, 1.2), P.WHITE, 0.8)
        if pose.mouth == "grin":
            D.curve(cr, (12, 7), (15, 9.5), (19, 9.5), (22, 7.5), P.OUTLINE, 1.8)
        for i in (-1, 1):
            D.flat(cr, D.circle(18 + i * 3, 4 + (i + 1) * 0.8, 0.9), P.OUTLINE, 0.7)
        rig.eye(cr, 9, -6, 5.2, pose.eyes)
        if pose.mouth == "grin" and pose.eyes == "open":
            rig.brow(cr, 9, -14, 5, 0.35)
        rig.blush(cr, 4, 5, 4)
        if helmet:
            helmet(cr, b, pose)

    return head


def beaver_tail(length=26, width=10):
    def tail(cr, b, pose):
        cr.save()
        cr.rotate(0.35)
        shape = D.ellipse(-length * 0.75, 4, length, width)
        D.part(cr, shape, P.TAIL, shadow=3.5, width=b.line)
        cr.save()
        cr.new_path()
        shape(cr)
        cr.clip()
        for i in range(-5, 6):
            x = -length * 0.75 + i * 6
            D.line(cr, [(x - 5, -8), (x + 5, 16)], P.TAIL.dark, 1.3, 0.8)
            D.line(cr, [(x + 5, -8), (x - 5, 16)], P.TAIL.dark, 1.3, 0.8)
        cr.restore()
        cr.restore()

    return tail


# Warrior: steel helmet with an orange crest, orange scarf, wooden club.


def warrior_helmet(cr, b, pose):
    dome = lambda c: (c.arc(0, -1, 22.5, math.pi * 1.02, math.pi * 1.98), c.line_to(22, -4), c.line_to(-22, -4), c.close_path())
    cr.save()
    cr.translate(-2, -6)
    D.part(cr, D.polygon([(-8, -18), (-16, -36), (-2, -28), (4, -38), (8, -20)]), P.TEAM, shadow=2, width=2.2)
    D.part(cr, dome, P.STEEL, shadow=5, width=b.line)
    D.part(cr, D.rounded_rect(-23, -7.5, 46, 6.5, 3), P.IRON, shadow=1.5, width=2.2)
    for x in (-15, -5, 5, 15):
        D.flat(cr, D.circle(x, -4.2, 1.3), P.STEEL.light)
    cr.restore()


def scarf(colour):
    def draw(cr, b, pose):
        cx, cy = b.head_at
        D.part(cr, D.smooth([(cx - 18, cy + 14), (cx + 14, cy + 16), (cx + 12, cy + 24), (cx - 16, cy + 22)]), colour, shadow=2.5, width=b.line)
        D.part(cr, D.polygon([(cx - 14, cy + 20), (cx - 24, cy + 34), (cx - 15, cy + 33), (cx - 8, cy + 22)]), colour, shadow=1.5, width=2.2)

    return draw


def belt(tone, buckle=P.GOLD):
    def draw(cr, b, pose):
        cx, cy, rx, ry = b.body
        y = cy + ry * 0.45
        cr.save()
        cr.new_path()
        D.ellipse(cx, cy, rx, ry)(cr)
        cr.clip()
        D.part(cr, D.rounded_rect(cx - rx - 2, y - 3.5, rx * 2 + 4, 7, 2), tone, shadow=1.5, width=2)
        cr.restore()
        D.part(cr, D.rounded_rect(cx + rx * 0.3, y - 4.5, 9, 9, 2), buckle, shadow=1.5, width=2)

    return draw


def club(cr, b, pose):
    D.part(cr, D.capsule(-4, 0, 40, 0, 3.5, 8.5), P.WOOD, shadow=3, width=b.line)
    for x, y in ((22, -3), (33, 3)):
        D.part(cr, D.circle(x, y, 2), P.WOOD_DARK, shadow=0, rim=0, width=1.2)
    D.part(cr, D.rounded_rect(-3, -4.5, 8, 9, 2), P.LEATHER, shadow=1, width=1.8)


# Archer: green leaf hood, quiver on the back, bow in the front hand.


def archer_hood(cr, b, pose):
    hood = D.smooth([(-24, 2), (-22, -14), (-10, -24), (6, -25), (18, -18), (22, -8), (14, -10), (0, -14), (-12, -8), (-16, 6)])
    D.part(cr, D.polygon([(-16, -18), (-40, -12), (-22, -4)]), P.LEAF_DEEP, shadow=2, width=b.line)
    D.part(cr, hood, P.LEAF, shadow=5, width=b.line)
    D.part(cr, D.ellipse(-4, -21, 5, 3, -0.3), P.TEAM, shadow=1, width=1.8)
    D.line(cr, [(-2, -23), (4, -31)], P.LEAF_DEEP.dark, 2.2)
    D.part(cr, D.ellipse(6, -31, 6, 3, -0.7), P.LEAF, shadow=1.2, width=1.8)


def cape(tone):
    def draw(cr, b, pose):
        cx, cy, rx, ry = b.body
        sway = max(-0.4, min(0.4, pose.tail)) * 20
        D.part(cr, D.smooth([(cx - 6, cy - ry + 2), (cx - rx - 6 + sway * 0.3, cy), (cx - rx - 10 + sway, cy + ry - 4), (cx - rx * 0.3, cy + ry - 10), (cx + 6, cy - ry + 6)]), tone, shadow=4, width=b.line)

    return draw


def quiver(cr, b, pose):
    cr.save()
    cr.translate(-16, -52)
    cr.rotate(-0.5)
    for i, dx in enumerate((-3, 1.5, 5)):
        D.line(cr, [(dx, -14), (dx, -20)], P.WOOD_DARK.base, 1.8)
        D.part(cr, D.polygon([(dx - 3, -20), (dx, -27), (dx + 3, -20)]), P.Tone("#e6e0d0"), shadow=0.8, rim=0, width=1.6)
    D.part(cr, D.rounded_rect(-7, -16, 14, 34, 4), P.LEATHER, shadow=3, width=b.line)
    D.part(cr, D.rounded_rect(-7, -9, 14, 4, 1.5), P.TEAM, shadow=1, width=1.6)
    cr.restore()


def bow(cr, b, pose):
    # Hand frame: +x points along the arm. The bow stands across it; the string is drawn back.
    pull = 6 + 16 * pose.draw
    top, bottom = (2, -30), (2, 30)
    if pose.recoil:
        for k in (-1, 1):
            D.curve(cr, top, (-3 + k * 3, -10), (-3 - k * 3, 10), bottom, P.STRING, 1.2, 0.7)
    string_mid = (-pull + 6, 0)
    D.line(cr, [top, string_mid, bottom], P.STRING, 1.6)
    bow_shape = lambda c: (c.move_to(*top), c.curve_to(18, -28, 16, 28, *bottom), c.curve_to(12, 22, 12, -22, *top), c.close_path())
    D.part(cr, bow_shape, P.WOOD, shadow=2, width=2.2)
    D.part(cr, D.rounded_rect(9, -5, 7, 10, 2), P.LEATHER, shadow=1, width=1.6)
    if pose.nocked:
        x0 = string_mid[0]
        D.line(cr, [(x0, 0), (x0 + 34, 0)], P.WOOD_DARK.base, 2.4)
        D.part(cr, D.polygon([(x0 + 34, -4), (x0 + 42, 0), (x0 + 34, 4)]), P.STEEL, shadow=1, rim=0, width=1.6)
        D.part(cr, D.polygon([(x0 - 1, 0), (x0 + 7, -4), (x0 + 9, 0), (x0 + 7, 4)]), P.TEAM, shadow=0.8, rim=0, width=1.4)


# Shield bearer: stocky, iron cap, big round shield, short hammer in the far hand.


def cap(cr, b, pose):
    dome = lambda c: (c.arc(-2, -9, 20, math.pi * 1.05, math.pi * 1.95), c.close_path())
    D.part(cr, dome, P.IRON, shadow=4, width=b.line)
    D.part(cr, D.rounded_rect(-23, -14, 42, 6, 3), P.TEAM, shadow=1.5, width=2.2)
    D.part(cr, D.circle(-2, -30, 3.5), P.GOLD, shadow=1, width=1.8)


def round_shield(cr, b, pose):
    r = 30
    D.part(cr, D.circle(0, 0, r), P.SHIELD_BLUE, shadow=7, width=b.line)
    D.part(cr, D.circle(0, 0, r - 5), P.SHIELD_BLUE, shadow=4, rim=1.4, width=1.6)
    cr.save()
    cr.new_path()
    D.circle(0, 0, r - 5)(cr)
    cr.clip()
    for a in range(0, 360, 45):
        t = math.radians(a)
        D.line(cr, [(0, 0), (r * math.cos(t), r * math.sin(t))], P.SHIELD_BLUE.dark, 3, 0.6)
    cr.restore()
    cr.new_path()
    cr.arc(0, 0, r - 2.5, 0, 2 * math.pi)
    D.set_colour(cr, P.TEAM.base)
    cr.set_line_width(3.6)
    cr.stroke()
    for a in range(0, 360, 30):
        t = math.radians(a)
        D.flat(cr, D.circle((r - 2.5) * math.cos(t), (r - 2.5) * math.sin(t), 1.5), P.GOLD.light)
    D.part(cr, D.circle(0, 0, 9), P.GOLD, shadow=2.5, width=2.2)
    D.flat(cr, D.circle(-2.5, -2.5, 2.5), P.WHITE, 0.8)


def shield_weapon(cr, b, pose):
    # Held face-on: undo the arm's turn so the shield stays upright whatever the arm does.
    cr.save()
    cr.rotate(-(math.pi / 2 - pose.arm_f))
    cr.translate(4, 0)
    round_shield(cr, b, pose)
    cr.restore()


def hammer(cr, b, pose):
    D.part(cr, D.capsule(-2, 0, 24, 0, 2.8), P.WOOD, shadow=1.5, width=2)
    D.part(cr, D.rounded_rect(20, -8, 10, 16, 2.5), P.IRON, shadow=2.5, width=2.2)


def make_builds():
    warrior = rig.Build(
        name="warrior", fur=P.FUR, fur_back=P.FUR_DEEP, belly=P.BELLY,
        head=beaver_head(warrior_helmet), tail=beaver_tail(),
        torso=[belt(P.LEATHER), scarf(P.TEAM)], weapon=club, weapon_rest=-1.0,
    )
    archer = rig.Build(
        name="archer", fur=P.FUR_GOLD, fur_back=P.FUR, belly=P.BELLY,
        body=(0.0, -45.0, 21.0, 27.0), belly_shape=(6.0, -42.0, 13.0, 20.0), arm_r=(6, 5),
        head=beaver_head(archer_hood), tail=beaver_tail(24, 9),
        behind=[quiver, cape(P.LEAF_DEEP)], torso=[belt(P.LEATHER, P.TEAM)], weapon=bow, weapon_rest=0.0,
        weapon_over_hand=False,
    )
    shield = rig.Build(
        name="shield", fur=P.FUR_DEEP, fur_back=P.Tone("#633619"), belly=P.BELLY,
        hip_y=-21.0, hip_gap=9.0, leg_len=17.0, leg_r=(8.5, 7.5), foot=(11.0, 6.5),
        body=(0.0, -44.0, 29.0, 27.0), belly_shape=(8.0, -40.0, 17.0, 20.0), shoulder=(8.0, -56.0),
        arm_len=17.0, arm_r=(7.5, 6.5), hand_r=7.0, head_at=(10.0, -76.0),
        head=beaver_head(cap), tail=beaver_tail(28, 11), torso=[belt(P.IRON, P.GOLD), scarf(P.TEAM)],
        weapon=shield_weapon, weapon_over_hand=True, back_hand=hammer,
    )
    archer.style, shield.style = "bow", "bash"
    return {"warrior": (warrior, "swing"), "archer": (archer, "bow"), "shield": (shield, "bash")}


KIND_TEXT = {"warrior": "海狸戰士, the warrior", "archer": "海狸弓手, the archer", "shield": "海狸盾兵, the shield bearer"}
FRAME_TEXT = {"idle": "standing", "walk": "walk cycle", "attack": "attack", "hit": "knock-back", "death": "falling and fading"}


UNIT_SCALE = 0.86


def _opaque_box(s, threshold=8):
    a = pngio.surface_rgba(s)[:, :, 3]
    cols = (a > threshold).any(axis=0).nonzero()[0]
    rows = (a > threshold).any(axis=1).nonzero()[0]
    return int(cols[0]), int(cols[-1]), int(rows[-1])


_FIT = {}


def fit_scale(build, size, baseline):
    """The largest scale at which every standing frame of the build (weapon swings and tail
    included) stays inside the frame with a 2 px margin round the centred feet."""
    key = (build.name, size)
    if key not in _FIT:
        wide = size * 3
        reach = 0.0
        for pose in rig.standing_poses(build.style):
            s, cr = D.surface(wide, size * 2)
            cr.translate(wide / 2, size * 2 - baseline)
            rig.draw(cr, build, replace(pose, shadow=False))
            left, right, _ = _opaque_box(s, 8)
            reach = max(reach, wide / 2 - left, right - wide / 2)
        _FIT[key] = (size / 2 - 2) / reach
    return _FIT[key]


def render(build, pose, size, scale=1.0, mirror=False, baseline=8):
    """One frame, feet on the baseline; a fallen figure is fitted to lie inside the frame on the ground."""

    def paint_at(width, p, shift=0.0):
        s, cr = D.surface(width, size * 2)
        cr.translate(width / 2 + shift, size - baseline)
        if mirror:
            cr.scale(-1, 1)
        cr.scale(scale, scale)
        rig.draw(cr, build, p)
        return s

    scale = min(scale, fit_scale(build, size, baseline))
    if not pose.fall:
        s, cr = D.surface(size, size)
        cr.translate(size / 2, size - baseline)
        if mirror:
            cr.scale(-1, 1)
        cr.scale(scale, scale)
        rig.draw(cr, build, pose)
        return s
    wide = size * 3
    trial = replace(pose, shadow=False, alpha=1.0)
    left, right, bottom = _opaque_box(paint_at(wide, trial), 100)
    lift = (bottom - (size - baseline + 1)) / scale
    left, right, _ = _opaque_box(paint_at(wide, replace(trial, fall_lift=lift)))
    centre, half = (left + right) / 2 - wide / 2, (right - left) / 2
    limit = max(0.0, size / 2 - 2 - half)
    # Part-way down the figure stays where it stood if it fits; lying flat it is centred.
    shift = -centre if pose.fall > 1.0 else max(-centre - limit, min(-centre + limit, 0.0))
    shift_rig = shift / scale * (-1 if mirror else 1)
    s, cr = D.surface(size, size)
    cr.translate(size / 2, size - baseline)
    if mirror:
        cr.scale(-1, 1)
    cr.scale(scale, scale)
    rig.draw(cr, build, replace(pose, fall_lift=lift, fall_shift=pose.fall_shift + shift_rig))
    return s


def register():
    for kind, (build, style) in make_builds().items():
        frames = rig.frames_for(style)
        for name in rig.FRAME_NAMES:
            action, index = name.split("_")
            add_picture(
                f"units/{kind}/{name}.png",
                lambda b=build, p=frames[name]: render(b, p, 128, UNIT_SCALE),
                f"{KIND_TEXT[kind]}: {FRAME_TEXT[action]} frame {index}",
                "units",
            )
