"""Pictures of the menus: level, store and unit cards, the result banners and the store mascots.
Cards leave their lower part plain for the game's text."""

import math
import random

from . import paint as D
from . import palette as P
from . import world
from .registry import add_picture


def _card(w, h, frame_tone, window_h, paint_window, locked=False):
    s, cr = D.surface(w, h)
    m = 8
    shape = D.rounded_rect(m, m - 2, w - 2 * m, h - 2 * m - 4, 20)
    D.soft_shadow(cr, w, h, shape, radius=7, dy=5, alpha=0.4)
    D.part(cr, shape, frame_tone, shadow=8, rim=2.4, width=3)
    inner = D.rounded_rect(m + 10, m + 8, w - 2 * m - 20, window_h, 12)
    cr.save()
    cr.new_path()
    inner(cr)
    cr.clip()
    paint_window(cr, m + 10, m + 8, w - 2 * m - 20, window_h)
    cr.restore()
    cr.new_path()
    inner(cr)
    D.set_colour(cr, P.OUTLINE)
    cr.set_line_width(3)
    cr.stroke()
    plate = D.rounded_rect(m + 10, m + 18 + window_h, w - 2 * m - 20, h - 2 * m - 40 - window_h, 12)
    D.part(cr, plate, P.CREAM, shadow=0, rim=0, width=2.4)
    if locked:
        D.flat(cr, shape, P.rgb("#3a3a44"), 0.45)
        from . import ui

        cr.save()
        cr.translate(w / 2 - 48, m + 8 + window_h / 2 - 52)
        cr.scale(1.5, 1.5)
        ui.icon_lock(cr)
        cr.restore()
    return s


def _mini_landscape(light_name, seed):
    def paint(cr, x, y, w, h):
        light = world.LIGHTS[light_name]
        cr.set_source(D.linear(0, y, 0, y + h, [(0, light.sky_top), (1, light.sky_low)]))
        cr.paint()
        rng = random.Random(seed)
        sx, sy = x + w * 0.75, y + h * 0.25
        D.flat(cr, D.circle(sx, sy, 12), P.rgb(light.sun[3]))
        hills = [(0.42, "#8fa6c4", 0.7), (0.55, "#6fae5a", 0.2), (0.66, "#5da448", 0.0)]
        for level, colour, depth in hills:
            f = world.ridge(rng, int(w), y + h * level, [(h * 0.05, 1), (h * 0.02, 3)])
            D.flat(cr, lambda c: (c.move_to(x, y + h), [c.line_to(x + px, f(px)) for px in range(0, int(w) + 4, 4)], c.line_to(x + w, y + h), c.close_path()), light.grade(P.rgb(colour), depth))
        D.flat(cr, D.rounded_rect(x, y + h * 0.74, w, h * 0.3, 0), light.grade(P.RIVER.base))
        D.line(cr, [(x + w * 0.2, y + h * 0.78), (x + w * 0.4, y + h * 0.78)], P.WHITE, 2, 0.6)
        for k in range(3):
            tx = x + w * (0.15 + 0.3 * k) + rng.uniform(-8, 8)
            world.pine(cr, tx, y + h * 0.68, rng.uniform(30, 40), light.tone(P.Tone("#3f8a4a")), P.WOOD_DARK, P.OUTLINE, 1.6)

    return paint


def level_card(locked):
    def paint(cr, x, y, w, h):
        _mini_landscape("day", 5)(cr, x, y, w, h)
        # A ribbon across the picture for the level's number.
        D.part(cr, D.polygon([(x - 4, y + h - 38), (x + w + 4, y + h - 38), (x + w - 6, y + h - 24), (x + w + 4, y + h - 8), (x - 4, y + h - 8), (x + 6, y + h - 24)]), P.ORANGE, shadow=4, width=2.6)

    return _card(220, 300, P.WOOD if not locked else P.GREY, 170, paint, locked)


def store_card():
    def paint(cr, x, y, w, h):
        cr.set_source(D.linear(0, y, 0, y + h, [(0, P.rgb("#9fd8f5")), (1, P.rgb("#e2f5ff"))]))
        cr.paint()
        D.flat(cr, D.rounded_rect(x, y + h - 26, w, 26, 0), P.rgb("#7fbf58"))
        cx, top = x + w / 2, y + 38
        D.part(cr, D.rounded_rect(cx - 80, top + 20, 160, h - 60, 4), P.CREAM, shadow=10, width=3)
        D.part(cr, D.rounded_rect(cx - 18, top + 62, 36, h - 102, 3), P.WOOD, shadow=4, width=2.6)
        D.flat(cr, D.circle(cx + 10, top + 62 + (h - 102) / 2, 2.5), P.GOLD.base)
        for dx in (-62, 28):
            D.part(cr, D.rounded_rect(cx + dx, top + 62, 34, 30, 3), P.Tone("#8fd3f4"), shadow=3, width=2.4)
            D.line(cr, [(cx + dx + 17, top + 62), (cx + dx + 17, top + 92)], P.OUTLINE, 2)
        for i in range(8):
            tone = P.ORANGE if i % 2 == 0 else P.CREAM
            x0 = cx - 88 + i * 22
            D.part(cr, lambda c, x0=x0: (c.move_to(x0, top + 10), c.line_to(x0 + 22, top + 10), c.line_to(x0 + 22, top + 34), c.arc(x0 + 11, top + 34, 11, 0, math.pi), c.close_path()), tone, shadow=3, width=2.4)
        D.part(cr, D.rounded_rect(cx - 92, top - 2, 184, 14, 4), P.WOOD_DARK, shadow=2, width=2.6)
        D.part(cr, D.rounded_rect(cx - 46, top - 28, 92, 24, 8), P.WOOD, shadow=3, width=2.6)
        for dx in (-100, 86):
            D.part(cr, D.combine(D.circle(cx + dx, y + h - 28, 14), D.circle(cx + dx + 12, y + h - 34, 12)), P.LEAF, shadow=4, width=2.4)

    return _card(260, 320, P.ORANGE, 190, paint)


def unit_card():
    def paint(cr, x, y, w, h):
        cr.set_source(D.radial(x + w / 2, y + h * 0.45, w * 0.8, [(0, P.rgb("#fff6d8")), (0.6, P.rgb("#f3cf8a")), (1, P.rgb("#d99a52"))]))
        cr.paint()
        for k in range(16):
            a = k * math.pi / 8
            D.flat(cr, D.polygon([(x + w / 2, y + h * 0.45), (x + w / 2 + 300 * math.cos(a - 0.08), y + h * 0.45 + 300 * math.sin(a - 0.08)), (x + w / 2 + 300 * math.cos(a + 0.08), y + h * 0.45 + 300 * math.sin(a + 0.08))]), P.WHITE, 0.18)
        D.flat(cr, D.ellipse(x + w / 2, y + h - 22, w * 0.36, 10), P.rgb("#a8672e"), 0.5)

    return _card(220, 300, P.TEAL, 190, paint)


def result(win):
    w, h = 480, 240
    s, cr = D.surface(w, h)
    cx = w / 2
    rng = random.Random(8 if win else 9)
    if win:
        for k in range(18):
            a = k * math.pi / 9
            cr.new_path()
            cr.move_to(cx, 92)
            cr.line_to(cx + 300 * math.cos(a - 0.07), 92 + 300 * math.sin(a - 0.07))
            cr.line_to(cx + 300 * math.cos(a + 0.07), 92 + 300 * math.sin(a + 0.07))
            cr.close_path()
            cr.set_source(D.radial(cx, 92, 120, [(0, P.rgb("#fff3b0"), 0.75), (1, P.rgb("#fff3b0"), 0)]))
            cr.fill()
        for k in range(26):
            x, y = rng.uniform(20, w - 20), rng.uniform(10, h - 70)
            colour = (P.ORANGE, P.TEAL, P.RED, P.GOLD, P.Tone("#6cc4f0"))[k % 5]
            cr.save()
            cr.translate(x, y)
            cr.rotate(rng.uniform(0, math.pi))
            D.part(cr, D.rounded_rect(-5, -2.5, 10, 5, 1.5), colour, shadow=1, rim=0, width=1.4)
            cr.restore()
        for side in (-1, 1):
            for k in range(6):
                a = math.pi * (0.62 + k * 0.1)
                lx, ly = cx + side * 108 * -math.cos(a), 96 + 64 * math.sin(a) - 40
                cr.save()
                cr.translate(lx, ly + 40)
                cr.rotate(side * (a - math.pi / 2) + side * 0.9)
                D.part(cr, D.smooth([(0, -11), (5, 0), (0, 11), (-5, 0)], tension=0.8), P.LEAF, shadow=2, width=2.2)
                cr.restore()
        for dx, dy, r in ((-70, 84, 28), (70, 84, 28), (0, 66, 42)):
            D.part(cr, D.star(cx + dx, dy, r, r * 0.46), P.GOLD, shadow=r * 0.2, width=3)
            D.flat(cr, D.star(cx + dx - r * 0.1, dy - r * 0.1, r * 0.4, r * 0.18), P.WHITE, 0.55)
        ribbon = P.RED
        tail = P.Tone(P.shade(P.RED.base, 0.2))
    else:
        D.part(cr, D.combine(D.circle(cx - 50, 54, 30), D.circle(cx, 40, 38), D.circle(cx + 52, 56, 28), D.rounded_rect(cx - 80, 50, 160, 34, 17)), P.Tone("#9aa3b5"), shadow=7, width=3)
        for k in range(9):
            x = cx - 80 + k * 20 + rng.uniform(-4, 4)
            y = 100 + rng.uniform(0, 40)
            D.part(cr, lambda c, x=x, y=y: (c.move_to(x, y - 8), c.curve_to(x + 5, y, x + 5, y + 6, x, y + 6), c.curve_to(x - 5, y + 6, x - 5, y, x, y - 8), c.close_path()), P.Tone("#7fc4ee"), shadow=1.5, width=1.8)
        for dx in (-16, 16):
            D.flat(cr, D.ellipse(cx + dx, 56, 3.6, 4.6), P.OUTLINE)
        cr.new_path()
        cr.arc(cx, 76, 8, 1.2 * math.pi, 1.8 * math.pi)
        D.set_colour(cr, P.OUTLINE)
        cr.set_line_width(3)
        cr.stroke()
        ribbon = P.Tone("#7d86a0")
        tail = P.Tone("#5f6782")
    # The ribbon carries the result text the game writes at (240, 172).
    for side in (-1, 1):
        x0 = cx + side * 150
        D.part(cr, D.polygon([(x0, 150), (x0 + side * 78, 150), (x0 + side * 60, 172), (x0 + side * 78, 196), (x0, 196)]), tail, shadow=5, width=3)
    droop = 0 if win else 10
    band = lambda c: (c.move_to(cx - 172, 140), c.curve_to(cx - 60, 128 + droop, cx + 60, 128 + droop, cx + 172, 140), c.line_to(cx + 172, 200), c.curve_to(cx + 60, 188 + droop, cx - 60, 188 + droop, cx - 172, 200), c.close_path())
    D.part(cr, band, ribbon, shadow=8, rim=2.4, width=3)
    cr.new_path()
    cr.move_to(cx - 160, 148)
    cr.curve_to(cx - 60, 137 + droop, cx + 60, 137 + droop, cx + 160, 148)
    cr.set_dash([6, 6])
    D.set_colour(cr, P.WHITE, 0.6)
    cr.set_line_width(2)
    cr.stroke()
    cr.set_dash([])
    return s


# Store mascots: one cheerful character per kind of store.


def _face(cr, x, y, scale=1.0, mood="happy"):
    for dx in (-12, 12):
        D.flat(cr, D.ellipse(x + dx * scale, y, 4.2 * scale, 5.4 * scale), P.OUTLINE)
        D.flat(cr, D.circle(x + dx * scale + 1.4 * scale, y - 2 * scale, 1.6 * scale), P.WHITE)
        D.flat(cr, D.ellipse(x + dx * scale * 1.55, y + 9 * scale, 5 * scale, 3 * scale), P.rgb("#f28a7a"), 0.55)
    cr.new_path()
    cr.arc(x, y + 6 * scale, 6 * scale, 0.15 * math.pi, 0.85 * math.pi)
    D.set_colour(cr, P.OUTLINE)
    cr.set_line_width(2.6 * scale)
    cr.stroke()


def mascot(i):
    s, cr = D.surface(200, 200)
    D.ground_shadow(cr, 100, 186, 64, 8, 0.3)
    if i == 0:
        # Carrot coffee: a cup with a carrot stirrer and steam.
        for k, dx in enumerate((-18, 4, 24)):
            D.curve(cr, (100 + dx, 56), (100 + dx - 10, 42), (100 + dx + 10, 30), (100 + dx, 14), P.WHITE, 5, 0.8)
        cr.save()
        cr.translate(132, 48)
        cr.rotate(0.5)
        D.part(cr, D.smooth([(-6, -26), (6, -26), (2, 24), (-2, 24)], tension=0.3), P.ORANGE, shadow=3, width=2.6)
        D.part(cr, D.ellipse(0, -32, 6, 10), P.LEAF, shadow=2, width=2.4)
        cr.restore()
        D.part(cr, D.ellipse(100, 180, 74, 12), P.CREAM, shadow=4, width=3)
        D.part(cr, lambda c: (c.arc(160, 110, 22, -math.pi / 2, math.pi / 2)), P.CREAM, shadow=3, width=3)
        D.flat(cr, lambda c: c.arc(160, 110, 11, -math.pi / 2, math.pi / 2), P.rgb("#ffffff"), 0)
        cup = lambda c: (c.move_to(42, 62), c.line_to(158, 62), c.curve_to(156, 140, 140, 174, 100, 174), c.curve_to(60, 174, 44, 140, 42, 62), c.close_path())
        D.part(cr, cup, P.Tone("#fff7ea"), shadow=16, width=3)
        D.part(cr, D.ellipse(100, 62, 58, 12), P.Tone("#8a5a34"), shadow=3, width=3)
        D.part(cr, D.rounded_rect(44, 84, 112, 16, 6), P.ORANGE, shadow=3, width=2.4)
        _face(cr, 100, 122, 1.3)
    elif i == 1:
        # Riverbank books: an open book with round glasses and a bookmark.
        D.part(cr, D.polygon([(28, 60), (100, 72), (172, 60), (176, 170), (100, 180), (24, 170)]), P.Tone("#3f7fb8"), shadow=8, width=3)
        for side in (-1, 1):
            D.part(cr, lambda c, side=side: (c.move_to(100, 70), c.curve_to(100 + side * 30, 56, 100 + side * 60, 56, 100 + side * 70, 62), c.line_to(100 + side * 70, 164), c.curve_to(100 + side * 60, 158, 100 + side * 30, 158, 100, 172), c.close_path()), P.Tone("#fffaf0"), shadow=6, width=3)
            for k in range(4):
                yy = 84 + k * 14
                if k >= 1:
                    D.line(cr, [(100 + side * 16, yy + 44), (100 + side * 56, yy + 40)], P.rgb("#c9bfae"), 2.4)
        D.part(cr, D.polygon([(132, 160), (144, 160), (144, 196), (138, 188), (132, 196)]), P.RED, shadow=2, width=2.4)
        _face(cr, 100, 100, 1.2)
        for dx in (-14, 14):
            cr.new_path()
            cr.arc(100 + dx * 1.2, 100, 11, 0, 2 * math.pi)
            D.set_colour(cr, P.OUTLINE)
            cr.set_line_width(3)
            cr.stroke()
        D.line(cr, [(100 - 4.6, 100), (100 + 4.6, 100)], P.OUTLINE, 3)
    elif i == 2:
        # Log-cabin desserts: a slice of cream cake with a strawberry.
        top = D.polygon([(30, 92), (120, 60), (172, 82), (82, 118)])
        D.part(cr, D.polygon([(30, 92), (82, 118), (82, 176), (30, 150)]), P.Tone("#f3d39a"), shadow=5, width=3)
        D.part(cr, D.polygon([(82, 118), (172, 82), (172, 142), (82, 176)]), P.Tone("#f0c27a"), shadow=8, width=3)
        for y0 in (136, 156):
            D.part(cr, D.polygon([(82, y0 - 8), (172, y0 - 42), (172, y0 - 34), (82, y0)]), P.Tone("#f28aa0"), shadow=2, rim=0, width=2)
        D.part(cr, top, P.Tone("#fff6ee"), shadow=4, width=3)
        D.part(cr, D.smooth([(112, 48), (124, 52), (128, 66), (118, 78), (106, 70), (104, 56)]), P.RED, shadow=4, width=2.6)
        D.part(cr, D.polygon([(108, 50), (116, 40), (124, 50), (116, 54)]), P.LEAF, shadow=1, width=2)
        _face(cr, 127, 124, 1.1)
    else:
        # Honey cake: a honey pot with a little bee on top.
        pot = D.smooth([(56, 70), (144, 70), (164, 120), (148, 172), (52, 172), (36, 120)], tension=0.55)
        D.part(cr, pot, P.Tone("#d08a3a"), shadow=14, width=3)
        D.part(cr, D.rounded_rect(50, 56, 100, 22, 8), P.Tone("#b8702a"), shadow=3, width=3)
        D.part(cr, D.smooth([(50, 66), (150, 66), (146, 84), (132, 80), (126, 96), (116, 80), (92, 86), (84, 100), (76, 82), (54, 84)]), P.GOLD, shadow=3, width=2.6)
        _face(cr, 100, 126, 1.3)
        cr.save()
        cr.translate(150, 40)
        for dx in (-6, 6):
            D.part(cr, D.ellipse(dx, -12, 8, 11, dx * 0.05), P.Tone("#e8f6ff"), shadow=1, rim=0, width=2, alpha=0.9)
        D.part(cr, D.ellipse(0, 0, 16, 12), P.GOLD, shadow=3, width=2.6)
        for dx in (-4, 5):
            D.flat(cr, D.rounded_rect(dx - 2, -11, 4.5, 22, 2), P.OUTLINE)
        D.flat(cr, D.circle(11, -2, 2.2), P.OUTLINE)
        cr.restore()
    return s


MASCOTS = ("a coffee cup with a carrot stirrer", "an open book with glasses", "a slice of cream cake", "a honey pot with a bee")


def register():
    add_picture("cards/level_card.png", lambda: level_card(False), "level card on the level strip: picture with a ribbon for the number, text plate below", "cards")
    add_picture("cards/level_card_locked.png", lambda: level_card(True), "level card, locked (greyed with a padlock)", "cards")
    add_picture("cards/store_card.png", store_card, "store card in the store browser: a shop front, text plate below", "cards")
    add_picture("cards/unit_card.png", unit_card, "unit card in the roster: a lit backdrop for the unit's picture, text plate below", "cards")
    add_picture("result/win.png", lambda: result(True), "victory banner: stars, laurels and confetti over a red ribbon (the game writes the text on the ribbon at (240, 172))", "result")
    add_picture("result/lose.png", lambda: result(False), "defeat banner: a rain cloud over a grey drooping ribbon (text at (240, 176))", "result")
    for i, text in enumerate(MASCOTS):
        add_picture(f"mascots/mascot_{i}.png", lambda i=i: mascot(i), f"store mascot {i}: {text}", "mascots")
