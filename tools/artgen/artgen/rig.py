"""A two-legged puppet every unit and enemy is drawn with.

Rig space: the origin is the middle of the feet on the ground, y grows downwards, the
figure faces +x. A species fills `Build` (proportions, tones, the parts that make it
itself); `Pose` says where the limbs are in one frame; `draw` puts the two together.
Angles of limbs are measured from straight down, positive towards the front.
"""

import math
from dataclasses import dataclass, field, replace
from typing import Callable, Optional

from . import paint as D
from . import palette as P


@dataclass
class Pose:
    bx: float = 0.0  # body offset from the hips' rest place
    by: float = 0.0
    lean: float = 0.0  # body rotation about the hips, + leans forward
    squash: float = 1.0  # body height factor (breathing)
    head: float = 0.0  # head tilt on top of the lean
    hip_b: float = 0.0
    hip_f: float = 0.0
    lift_b: float = 0.0  # foot off the ground, px
    lift_f: float = 0.0
    arm_b: float = 0.25
    arm_f: float = 0.35
    weapon: Optional[float] = None  # weapon angle relative to the front arm (None: the build's rest)
    reach: float = 0.0  # front arm pushed out along its direction, px (bash, thrust)
    tail: float = 0.0
    eyes: str = "open"  # open, squint, dead
    mouth: str = "closed"  # closed, open, grin
    fall: float = 0.0  # whole figure rotation backwards (death), radians
    fall_shift: float = 0.0
    fall_lift: float = 0.0  # raises a fallen figure so it rests on the ground, px
    shadow: bool = True
    alpha: float = 1.0
    draw: float = 0.0  # bowstring pulled, 0..1
    nocked: bool = True
    smear: Optional[tuple] = None  # (arm angle from, arm angle to) of a swing trail
    impact: Optional[tuple] = None  # (x, y, size) of a hit spark in rig space
    recoil: bool = False  # bowstring quivering after the shot


@dataclass
class Build:
    name: str
    fur: P.Tone
    fur_back: P.Tone  # far limbs, a shade darker
    belly: P.Tone
    hip_y: float = -24.0
    hip_gap: float = 7.0
    leg_len: float = 20.0
    leg_r: tuple = (7.5, 6.5)
    foot: tuple = (10.0, 6.0)
    body: tuple = (0.0, -46.0, 24.0, 28.0)  # centre x, y, radius x, y (relative to the ground)
    belly_shape: tuple = (7.0, -42.0, 15.0, 21.0)
    shoulder: tuple = (5.0, -60.0)
    arm_len: float = 19.0
    arm_r: tuple = (6.5, 5.5)
    hand_r: float = 6.5
    head_at: tuple = (8.0, -80.0)
    line: float = 2.6
    head: Callable = None  # head(cr, build, pose) at the head's centre
    tail: Callable = None  # tail(cr, build, pose) at the tail root
    tail_at: tuple = (-20.0, -28.0)
    behind: list = field(default_factory=list)  # drawn before the far arm (quiver, cape)
    torso: list = field(default_factory=list)  # on the body (belt, scarf, armour)
    weapon: Callable = None  # weapon(cr, build, pose): in the front hand's frame
    weapon_rest: float = -2.3
    weapon_over_hand: bool = False
    weapon_reach: float = 38.0  # hand to the weapon's striking end, for the swing trail
    back_hand: Callable = None
    claws: bool = False
    style: str = "swing"  # attack style, the key of frames_for
    stance: float = 0.0  # lean every pose gets on top of its own (a hunch)


def _limb_end(x, y, length, angle):
    return x + length * math.sin(angle), y + length * math.cos(angle)


def _leg(cr, b, hip_x, hip_y, angle, lift, tone, line):
    foot_x = hip_x + b.leg_len * math.sin(angle) * 1.1
    # The sole, outline included, rests on the ground line.
    fy = -lift - b.foot[1] - line * 0.5
    foot_y = min(fy - b.foot[1] * 0.15, -lift - b.leg_r[1] - line * 0.5)
    D.part(cr, D.capsule(hip_x, hip_y, foot_x, foot_y, *b.leg_r), tone, shadow=3, width=line)
    fx = foot_x + b.foot[0] * 0.45
    tilt = -0.35 * max(-1.0, min(1.0, lift / 8.0))  # a planted foot lies flat
    D.part(cr, D.ellipse(fx, fy, b.foot[0], b.foot[1], tilt), tone, shadow=2.5, width=line)
    if b.claws:
        for i in range(3):
            D.line(cr, [(fx + b.foot[0] * 0.5 + i * 0.2, fy - 3.5 + i * 2.0), (fx + b.foot[0] + 2.5, fy - 3 + i * 2.0)], P.OUTLINE, 1.6)


def _arm(cr, b, pose, sx, sy, angle, tone, reach=0.0):
    """Draws an arm from the shoulder; returns the hand's centre and the arm's direction."""
    length = b.arm_len + reach
    hx, hy = _limb_end(sx, sy, length, angle)
    D.part(cr, D.capsule(sx, sy, hx, hy, *b.arm_r), tone, shadow=3, width=b.line)
    return hx, hy, math.pi / 2 - angle


def _hand(cr, b, hx, hy, tone):
    D.part(cr, D.circle(hx, hy, b.hand_r), tone, shadow=2.5, width=b.line)
    if b.claws:
        for i in range(3):
            a = -0.6 + i * 0.6
            D.line(cr, [(hx + b.hand_r * 0.7 * math.cos(a), hy + b.hand_r * 0.7 * math.sin(a) + 2), (hx + (b.hand_r + 4) * math.cos(a), hy + (b.hand_r + 4) * math.sin(a) + 3)], P.WHITE, 2.2)


def _smear(cr, b, sx, sy, a0, a1, radius):
    """A pale crescent along the path the weapon just swept."""
    steps = 24
    outer, inner = [], []
    for i in range(steps + 1):
        t = i / steps
        a = a0 + (a1 - a0) * t
        w = math.sin(math.pi * t) ** 0.7
        outer.append(_limb_end(sx, sy, radius, a))
        inner.append(_limb_end(sx, sy, radius - 3 - 14 * w, a))
    pts = outer + inner[::-1]
    D.flat(cr, D.polygon(pts), P.WHITE, 0.55)
    D.line(cr, outer, P.WHITE, 2.0, 0.9)


def impact_spark(cr, x, y, size):
    D.part(cr, D.star(x, y, size, size * 0.45, 8, 0.2), P.Tone("#fff3a0", dark=P.rgb("#ffc43a")), shadow=size * 0.25, width=2.0)
    D.flat(cr, D.star(x, y, size * 0.5, size * 0.22, 8, 0.5), P.WHITE)


def draw(cr, b: Build, pose: Pose):
    """Draws the figure in rig space; the caller has put the origin on the ground."""
    if pose.alpha < 1.0:
        cr.push_group()
    shadow_w = b.body[2] * 1.35 * (1 - 0.25 * abs(math.sin(pose.fall)))
    if pose.shadow:
        D.ground_shadow(cr, pose.bx * 0.5 + pose.fall_shift * 0.6 - abs(math.sin(pose.fall)) * 20, 2, shadow_w + 6 * abs(math.sin(pose.fall)), 5.5)
    cr.save()
    if pose.fall:
        # Falls backwards about the heels, then slides so it lies within the frame.
        cr.translate(pose.fall_shift, -pose.fall_lift)
        cr.translate(-b.foot[0], 0)
        cr.rotate(-pose.fall)
        cr.translate(b.foot[0], 0)
    hip_x, hip_y = pose.bx, b.hip_y + pose.by
    line = b.line

    # Body transform: rotation about the hips, breathing squash about the ground.
    def body_space():
        cr.translate(hip_x, hip_y)
        cr.rotate(pose.lean + b.stance)
        cr.translate(0, -b.hip_y)
        cr.scale(1.0, pose.squash)

    cr.save()
    body_space()
    tx, ty = b.tail_at
    cr.save()
    cr.translate(tx, ty)
    cr.rotate(pose.tail)
    b.tail(cr, b, pose)
    cr.restore()
    if pose.smear:
        _smear(cr, b, b.shoulder[0], b.shoulder[1], pose.smear[0], pose.smear[1], b.arm_len + b.weapon_reach)
    for item in b.behind:
        item(cr, b, pose)
    sx, sy = b.shoulder
    bx_, by_, back_angle = _arm(cr, b, pose, sx - 10, sy + 2, pose.arm_b, b.fur_back)
    if b.back_hand:
        cr.save()
        cr.translate(bx_, by_)
        cr.rotate(back_angle)
        b.back_hand(cr, b, pose)
        cr.restore()
    _hand(cr, b, bx_, by_, b.fur_back)
    cr.restore()

    # Legs hang from the hips in world space, so a bob never lifts the feet.
    _leg(cr, b, hip_x - b.hip_gap, hip_y, pose.hip_b, pose.lift_b, b.fur_back, line)
    _leg(cr, b, hip_x + b.hip_gap, hip_y, pose.hip_f, pose.lift_f, b.fur, line)

    cr.save()
    body_space()
    cx, cy, rx, ry = b.body
    D.part(cr, D.ellipse(cx, cy, rx, ry), b.fur, shadow=rx * 0.32, width=line)
    ex, ey, erx, ery = b.belly_shape
    D.part(cr, D.ellipse(ex, ey, erx, ery), b.belly, shadow=erx * 0.25, rim=1.2, width=0)
    for item in b.torso:
        item(cr, b, pose)
    cr.save()
    hx, hy = b.head_at
    cr.translate(hx, hy)
    cr.rotate(pose.head)
    b.head(cr, b, pose)
    cr.restore()
    hx2, hy2, fa = _arm(cr, b, pose, sx, sy, pose.arm_f, b.fur, pose.reach)
    wrel = b.weapon_rest if pose.weapon is None else pose.weapon
    if b.weapon and not b.weapon_over_hand:
        cr.save()
        cr.translate(hx2, hy2)
        cr.rotate(fa + wrel)
        b.weapon(cr, b, pose)
        cr.restore()
    _hand(cr, b, hx2, hy2, b.fur)
    if b.weapon and b.weapon_over_hand:
        cr.save()
        cr.translate(hx2, hy2)
        cr.rotate(fa + wrel)
        b.weapon(cr, b, pose)
        cr.restore()
    cr.restore()
    cr.restore()
    if pose.impact:
        impact_spark(cr, *pose.impact)
    if pose.alpha < 1.0:
        cr.pop_group_to_source()
        cr.paint_with_alpha(pose.alpha)


# Faces shared by the species.


def eye(cr, x, y, r, state, look=1.0):
    if state == "dead":
        for s in (-1, 1):
            D.line(cr, [(x - r * 0.8, y - r * 0.8 * s), (x + r * 0.8, y + r * 0.8 * s)], P.OUTLINE, 2.4)
        return
    if state == "squint":
        D.line(cr, [(x - r, y - r * 0.7), (x + r * 0.6, y), (x - r, y + r * 0.7)], P.OUTLINE, 2.4)
        return
    D.part(cr, D.ellipse(x, y, r * 0.85, r), P.Tone(P.WHITE, dark=P.rgb("#d9d2c4")), shadow=1.2, rim=0, width=1.8)
    D.flat(cr, D.ellipse(x + r * 0.28 * look, y + r * 0.1, r * 0.55, r * 0.68), P.OUTLINE)
    D.flat(cr, D.circle(x + r * 0.05 * look + r * 0.2, y - r * 0.3, r * 0.26), P.WHITE)


def brow(cr, x, y, w, angle, colour=P.OUTLINE, width=2.6):
    dx, dy = w * math.cos(angle), w * math.sin(angle)
    D.line(cr, [(x - dx, y - dy), (x + dx, y + dy)], colour, width)


def blush(cr, x, y, r):
    D.flat(cr, D.ellipse(x, y, r, r * 0.6), P.rgb("#f28a7a"), 0.45)


def frames_for(style):
    """The frame table of one attack style: name -> Pose, for idle, walk, attack, hit, death."""
    f = {}
    f["idle_0"] = Pose(arm_b=0.2, arm_f=0.35, tail=0.0)
    f["idle_1"] = Pose(by=1.5, squash=0.97, arm_b=0.25, arm_f=0.42, tail=0.08, head=0.03)
    swing = 0.5
    for i in range(4):
        phase = i * math.pi / 2
        s = math.cos(phase)
        passing = i % 2 == 1
        f[f"walk_{i}"] = Pose(
            by=-3.0 if passing else 0.0,
            lean=0.05,
            hip_b=-swing * s,
            hip_f=swing * s,
            lift_b=7.0 if i == 3 else 0.0,
            lift_f=7.0 if i == 1 else 0.0,
            arm_b=0.2 + 0.45 * s,
            arm_f=0.5 - 0.3 * s,
            tail=0.1 * math.sin(phase),
            head=0.03 * math.sin(phase),
        )
    f.update(style_attack(style))
    f["hit_0"] = Pose(bx=-4, lean=-0.28, head=-0.12, arm_b=-0.6, arm_f=1.9, hip_f=0.35, eyes="squint", mouth="open", tail=0.3, impact=(26, -58, 13))
    f["hit_1"] = Pose(bx=-8, by=1, lean=-0.38, head=-0.16, arm_b=-0.8, arm_f=2.3, hip_f=0.55, lift_f=6, eyes="squint", mouth="open", tail=0.4)
    f["death_0"] = Pose(lean=-0.2, fall=0.25, head=-0.2, arm_b=-0.7, arm_f=2.2, hip_f=0.4, eyes="dead", mouth="open", tail=0.3)
    f["death_1"] = Pose(fall=0.75, head=-0.15, arm_b=-0.4, arm_f=2.6, hip_f=0.6, eyes="dead", mouth="open", tail=0.9)
    f["death_2"] = Pose(fall=1.42, head=0.1, arm_b=-0.2, arm_f=2.9, hip_f=0.3, eyes="dead", mouth="open", tail=1.6)
    f["death_3"] = replace(f["death_2"], alpha=0.4)
    return f


def style_attack(style):
    f = {}
    if style == "swing":
        f["attack_0"] = Pose(lean=-0.18, bx=-2, arm_b=-0.3, arm_f=3.1, weapon=-1.5, hip_f=0.3, mouth="grin", tail=0.2)
        f["attack_1"] = Pose(lean=-0.05, arm_b=0.0, arm_f=2.3, weapon=-0.9, hip_f=0.35, mouth="grin")
        f["attack_2"] = Pose(lean=0.22, bx=4, arm_b=0.6, arm_f=1.0, weapon=-0.3, hip_b=-0.35, hip_f=0.45, mouth="open", smear=(3.0, 0.9), impact=(50, -40, 11))
        f["attack_3"] = Pose(lean=0.12, bx=2, arm_b=0.4, arm_f=0.55, weapon=-0.9, hip_b=-0.2, hip_f=0.3, mouth="grin")
    elif style == "thrust":
        f["attack_0"] = Pose(lean=-0.1, bx=-3, arm_b=-0.2, arm_f=1.35, reach=-8, weapon=-0.22, hip_f=0.3, mouth="grin")
        f["attack_1"] = Pose(lean=0.1, bx=2, arm_b=0.3, arm_f=1.45, reach=-2, weapon=-0.12, hip_b=-0.3, hip_f=0.4, mouth="grin")
        f["attack_2"] = Pose(lean=0.22, bx=7, arm_b=0.5, arm_f=1.5, reach=8, weapon=-0.07, hip_b=-0.5, hip_f=0.55, mouth="open", impact=(60, -50, 10))
        f["attack_3"] = Pose(lean=0.08, bx=3, arm_b=0.3, arm_f=1.3, reach=0, weapon=-0.27, hip_b=-0.2, hip_f=0.3, mouth="grin")
    elif style == "bow":
        f["attack_0"] = Pose(arm_b=1.2, arm_f=1.45, weapon=0.0, draw=0.2, mouth="closed")
        f["attack_1"] = Pose(lean=-0.05, arm_b=1.3, arm_f=1.5, weapon=0.0, draw=1.0, eyes="squint", mouth="closed")
        f["attack_2"] = Pose(lean=0.02, arm_b=0.9, arm_f=1.5, weapon=0.0, draw=0.0, nocked=False, recoil=True, mouth="grin")
        f["attack_3"] = Pose(arm_b=0.5, arm_f=1.1, weapon=0.0, draw=0.0, nocked=False, mouth="grin")
    elif style == "bash":
        f["attack_0"] = Pose(lean=-0.15, bx=-4, arm_b=0.0, arm_f=0.9, reach=-6, hip_f=0.3, mouth="grin")
        f["attack_1"] = Pose(lean=0.05, bx=0, arm_b=0.3, arm_f=1.2, reach=0, hip_b=-0.2, hip_f=0.3, mouth="grin")
        f["attack_2"] = Pose(lean=0.2, bx=8, arm_b=0.6, arm_f=1.35, reach=8, hip_b=-0.5, hip_f=0.5, mouth="open", impact=(62, -46, 12))
        f["attack_3"] = Pose(lean=0.08, bx=3, arm_b=0.3, arm_f=1.0, reach=2, hip_b=-0.2, hip_f=0.2, mouth="grin")
    elif style == "maul":
        f["attack_0"] = Pose(lean=-0.22, bx=-3, arm_b=2.9, arm_f=3.0, weapon=-1.6, hip_f=0.25, mouth="open", tail=0.2)
        f["attack_1"] = Pose(lean=-0.05, arm_b=2.4, arm_f=2.4, weapon=-1.0, hip_f=0.3, mouth="open")
        f["attack_2"] = Pose(lean=0.3, bx=5, by=2, arm_b=1.2, arm_f=1.0, weapon=-0.3, hip_b=-0.4, hip_f=0.5, mouth="open", smear=(3.0, 0.9), impact=(52, -30, 14))
        f["attack_3"] = Pose(lean=0.15, bx=3, arm_b=0.7, arm_f=0.6, weapon=-0.8, hip_b=-0.2, hip_f=0.3, mouth="grin")
    else:
        raise ValueError(f"unknown attack style {style!r}")
    return f


FRAME_NAMES = (
    [f"idle_{i}" for i in range(2)]
    + [f"walk_{i}" for i in range(4)]
    + [f"attack_{i}" for i in range(4)]
    + [f"hit_{i}" for i in range(2)]
    + [f"death_{i}" for i in range(4)]
)


def standing_poses(style):
    """Every pose of an attack style's frame table that is not a fall."""
    return [p for p in frames_for(style).values() if not p.fall]
