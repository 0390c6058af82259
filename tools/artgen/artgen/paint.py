"""Drawing helpers shared by every picture: outlined toon shapes, soft shadows, text.

A shape is a function that builds a cairo path; `part` fills it in three tones and
outlines it. Shadow and rim offsets are taken in device space, so a rotated or mirrored
part is still lit from the upper left.
"""

import math

import cairo
import numpy as np

from . import palette as P

FONT = "WenQuanYi Micro Hei"


def surface(w, h):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(s)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    return s, cr


def set_colour(cr, c, alpha=1.0):
    cr.set_source_rgba(c[0], c[1], c[2], alpha)


def _shifted(cr, path, dx, dy):
    ux, uy = cr.device_to_user_distance(dx, dy)
    cr.save()
    cr.translate(ux, uy)
    cr.append_path(path)
    cr.restore()


def part(cr, build, tone, shadow=4.0, rim=1.6, outline=P.OUTLINE, width=2.6, alpha=1.0):
    """Outlines the path `build(cr)` makes, then fills it with tone's base, a lit rim and a shadow side."""
    cr.new_path()
    build(cr)
    path = cr.copy_path()
    if alpha < 1.0:
        cr.push_group()
    if width > 0:
        # The outline is stroked twice as wide under the fill, so overlapping pieces of one
        # shape (a tree's leaf blobs, a puff of smoke) show only their outer edge.
        cr.new_path()
        cr.append_path(path)
        set_colour(cr, outline)
        cr.set_line_width(width * 2)
        cr.stroke()
    cr.save()
    cr.new_path()
    cr.append_path(path)
    cr.clip()
    set_colour(cr, tone.light if rim > 0 else tone.base)
    cr.paint()
    if rim > 0:
        cr.new_path()
        _shifted(cr, path, rim, rim)
        set_colour(cr, tone.base)
        cr.fill()
    if shadow > 0:
        cr.new_path()
        cr.save()
        cr.identity_matrix()
        cr.rectangle(-4000, -4000, 8000, 8000)
        cr.restore()
        _shifted(cr, path, -shadow, -shadow)
        cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        set_colour(cr, tone.dark)
        cr.fill()
        cr.set_fill_rule(cairo.FILL_RULE_WINDING)
    cr.restore()
    if alpha < 1.0:
        cr.pop_group_to_source()
        cr.paint_with_alpha(alpha)
    cr.new_path()


def flat(cr, build, colour, alpha=1.0):
    cr.new_path()
    build(cr)
    set_colour(cr, colour, alpha)
    cr.fill()


def line(cr, points, colour, width, alpha=1.0):
    cr.new_path()
    cr.move_to(*points[0])
    for p in points[1:]:
        cr.line_to(*p)
    set_colour(cr, colour, alpha)
    cr.set_line_width(width)
    cr.stroke()


def curve(cr, p0, c1, c2, p1, colour, width, alpha=1.0):
    cr.new_path()
    cr.move_to(*p0)
    cr.curve_to(*c1, *c2, *p1)
    set_colour(cr, colour, alpha)
    cr.set_line_width(width)
    cr.stroke()


# Shapes: each returns a builder for `part` / `flat`.


def ellipse(cx, cy, rx, ry, angle=0.0):
    def build(cr):
        cr.save()
        cr.translate(cx, cy)
        cr.rotate(angle)
        cr.scale(rx, ry)
        cr.arc(0, 0, 1, 0, 2 * math.pi)
        cr.restore()

    return build


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def rounded_rect(x, y, w, h, r):
    def build(cr):
        rr = min(r, w / 2, h / 2)
        cr.new_sub_path()
        cr.arc(x + w - rr, y + rr, rr, -math.pi / 2, 0)
        cr.arc(x + w - rr, y + h - rr, rr, 0, math.pi / 2)
        cr.arc(x + rr, y + h - rr, rr, math.pi / 2, math.pi)
        cr.arc(x + rr, y + rr, rr, math.pi, 1.5 * math.pi)
        cr.close_path()

    return build


def polygon(points):
    def build(cr):
        cr.move_to(*points[0])
        for p in points[1:]:
            cr.line_to(*p)
        cr.close_path()

    return build


def smooth(points, closed=True, tension=0.5):
    """A closed (or open) Catmull-Rom curve through the points."""

    def build(cr):
        n = len(points)
        pts = points
        cr.move_to(*pts[0])
        count = n if closed else n - 1
        for i in range(count):
            p0 = pts[(i - 1) % n] if closed or i > 0 else pts[i]
            p1, p2 = pts[i], pts[(i + 1) % n]
            p3 = pts[(i + 2) % n] if closed or i + 2 < n else p2
            c1 = (p1[0] + (p2[0] - p0[0]) * tension / 3, p1[1] + (p2[1] - p0[1]) * tension / 3)
            c2 = (p2[0] - (p3[0] - p1[0]) * tension / 3, p2[1] - (p3[1] - p1[1]) * tension / 3)
            cr.curve_to(*c1, *c2, *p2)
        if closed:
            cr.close_path()

    return build


def capsule(x0, y0, x1, y1, r0, r1=None):
    """A limb: a tapered stadium from (x0, y0) with radius r0 to (x1, y1) with r1."""
    r1 = r0 if r1 is None else r1

    def build(cr):
        ang = math.atan2(y1 - y0, x1 - x0)
        length = math.hypot(x1 - x0, y1 - y0)
        cr.save()
        cr.translate(x0, y0)
        cr.rotate(ang)
        d = (r0 - r1) / length if length > 0 else 0
        d = max(-0.99, min(0.99, d))
        a = math.acos(d)
        cr.arc(0, 0, r0, a, 2 * math.pi - a)
        cr.arc(length, 0, r1, -a, a)
        cr.close_path()
        cr.restore()

    return build


def star(cx, cy, r_out, r_in, points=5, rot=-math.pi / 2):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = rot + i * math.pi / points
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


def combine(*builders):
    def build(cr):
        for b in builders:
            b(cr)

    return build


def shifted_builder(build, dx, dy):
    def b(cr):
        cr.save()
        cr.translate(dx, dy)
        build(cr)
        cr.restore()

    return b


# Soft shadows and glows: an alpha mask blurred with three box passes.


def _box_blur(a, r):
    if r <= 0:
        return a
    k = 2 * r + 1
    for axis in (0, 1):
        pad = [(0, 0), (0, 0)]
        pad[axis] = (r + 1, r)
        c = np.cumsum(np.pad(a, pad), axis=axis)
        if axis == 0:
            a = (c[k:] - c[:-k]) / k
        else:
            a = (c[:, k:] - c[:, :-k]) / k
    return a


def blurred_mask(w, h, build, radius):
    s = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    cr = cairo.Context(s)
    cr.new_path()
    build(cr)
    cr.set_source_rgba(0, 0, 0, 1)
    cr.fill()
    s.flush()
    stride = s.get_stride()
    a = np.frombuffer(s.get_data(), dtype=np.uint8).reshape(h, stride)[:, :w].astype(np.float64) / 255.0
    r = max(1, int(radius / 3))
    for _ in range(3):
        a = _box_blur(a, r)
    return a


def paint_mask(cr, mask, colour, alpha=1.0):
    """Paints colour through an alpha mask array onto the context's target, at device origin."""
    h, w = mask.shape
    s = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    stride = s.get_stride()
    buf = np.zeros((h, stride), dtype=np.uint8)
    buf[:, :w] = np.clip(np.rint(mask * 255.0), 0, 255).astype(np.uint8)
    s.get_data()[:] = buf.tobytes()
    s.mark_dirty()
    cr.save()
    cr.identity_matrix()
    set_colour(cr, colour, alpha)
    cr.mask_surface(s, 0, 0)
    cr.restore()


def soft_shadow(cr, w, h, build, radius=8, dx=0, dy=6, alpha=0.35, colour=P.OUTLINE):
    mask = blurred_mask(w, h, shifted_builder(build, dx, dy), radius)
    paint_mask(cr, mask, colour, alpha)


def glow(cr, w, h, build, radius, colour, alpha):
    paint_mask(cr, blurred_mask(w, h, build, radius), colour, alpha)


def ground_shadow(cr, cx, cy, rx, ry, alpha=0.28):
    g = cairo.RadialGradient(0, 0, 0, 0, 0, 1)
    g.add_color_stop_rgba(0, *P.OUTLINE, alpha)
    g.add_color_stop_rgba(0.6, *P.OUTLINE, alpha * 0.75)
    g.add_color_stop_rgba(1, *P.OUTLINE, 0)
    cr.save()
    cr.translate(cx, cy)
    cr.scale(rx, ry)
    cr.arc(0, 0, 1, 0, 2 * math.pi)
    cr.set_source(g)
    cr.fill()
    cr.restore()


def text_path(cr, text, size, cx, baseline, weight=cairo.FONT_WEIGHT_BOLD):
    cr.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, weight)
    cr.set_font_size(size)
    ext = cr.text_extents(text)
    cr.move_to(cx - ext.x_advance / 2, baseline)
    cr.text_path(text)


def linear(x0, y0, x1, y1, stops):
    g = cairo.LinearGradient(x0, y0, x1, y1)
    for t, c, *a in stops:
        g.add_color_stop_rgba(t, *c, a[0] if a else 1.0)
    return g


def radial(cx, cy, r, stops, fx=None, fy=None, r0=0.0):
    g = cairo.RadialGradient(cx if fx is None else fx, cy if fy is None else fy, r0, cx, cy, r)
    for t, c, *a in stops:
        g.add_color_stop_rgba(t, *c, a[0] if a else 1.0)
    return g
