"""Interface pictures: buttons, panels, the input field, icons, the busy overlay and spinner,
the logo and the title background. Labels are the game's text, so nothing here bakes text
except the logo's title word."""

import math
import random


from . import paint as D
from . import palette as P
from . import world
from .registry import add_picture

BUTTON_TONES = {"primary": P.ORANGE, "secondary": P.TEAL, "danger": P.RED}


def _face(cr, w, h, build_at, tone, pressed):
    """A raised face: soft shadow, darker lip below, glossy top; pressed sits lower and darker."""
    lip = 2 if pressed else 7
    drop = 5 if pressed else 0
    base = P.mix(tone.base, tone.dark, 0.3) if pressed else tone.base
    light = P.mix(tone.light, tone.base, 0.45) if pressed else tone.light
    D.soft_shadow(cr, w, h, build_at(drop + lip), radius=6 if not pressed else 3, dy=3, alpha=0.35)
    D.part(cr, build_at(drop + lip), P.Tone(P.shade(tone.dark, 0.15)), shadow=0, rim=0, width=3)
    cr.new_path()
    build_at(drop)(cr)
    path = cr.copy_path()
    cr.new_path()
    cr.append_path(path)
    D.set_colour(cr, P.OUTLINE)
    cr.set_line_width(6)
    cr.stroke()
    cr.new_path()
    cr.append_path(path)
    ext = cr.path_extents()
    cr.set_source(D.linear(0, ext[1], 0, ext[3], [(0, light), (0.5, base), (1, P.mix(base, tone.dark, 0.5))]))
    cr.fill()
    return path, ext, drop


def _gloss(cr, path, ext, alpha=0.45):
    x0, y0, x1, y1 = ext
    cr.save()
    cr.new_path()
    cr.append_path(path)
    cr.clip()
    D.flat(cr, D.rounded_rect(x0 + 10, y0 + 4, x1 - x0 - 20, (y1 - y0) * 0.34, (y1 - y0) * 0.17), P.WHITE, alpha)
    cr.restore()


def button(kind, pressed):
    w, h = 240, 72
    s, cr = D.surface(w, h)
    tone = BUTTON_TONES[kind]
    path, ext, _ = _face(cr, w, h, lambda dy: D.rounded_rect(6, 3 + dy, w - 12, h - 18, 22), tone, pressed)
    _gloss(cr, path, ext, 0.3 if pressed else 0.45)
    return s


def round_button(pressed):
    w = h = 80
    s, cr = D.surface(w, h)
    path, ext, _ = _face(cr, w, h, lambda dy: D.circle(40, 35 + dy, 31), P.ORANGE, pressed)
    _gloss(cr, path, ext, 0.3 if pressed else 0.45)
    return s


def panel(w, h, header):
    s, cr = D.surface(w, h)
    m = 10
    shape = D.rounded_rect(m, m - 2, w - 2 * m, h - 2 * m - 4, 26)
    D.soft_shadow(cr, w, h, shape, radius=10, dy=6, alpha=0.4)
    D.part(cr, shape, P.CREAM, shadow=0, rim=0, width=3)
    cr.save()
    cr.new_path()
    shape(cr)
    cr.clip()
    if header:
        D.flat(cr, D.rounded_rect(m, m - 2, w - 2 * m, header, 0), P.CREAM_DEEP.base)
        D.line(cr, [(m, m - 2 + header), (w - m, m - 2 + header)], P.CREAM_DEEP.dark, 2)
    cr.set_source(D.linear(0, h - 80, 0, h, [(0, P.CREAM_DEEP.base, 0), (1, P.CREAM_DEEP.base, 0.7)]))
    cr.paint()
    cr.restore()
    # Stitched inner border, then corner rivets.
    cr.new_path()
    D.rounded_rect(m + 9, m + 7, w - 2 * m - 18, h - 2 * m - 22, 18)(cr)
    cr.set_dash([7, 6])
    D.set_colour(cr, P.CREAM_DEEP.dark, 0.9)
    cr.set_line_width(2)
    cr.stroke()
    cr.set_dash([])
    for x, y in ((m + 20, m + 18), (w - m - 20, m + 18), (m + 20, h - m - 26), (w - m - 20, h - m - 26)):
        D.part(cr, D.circle(x, y, 4.5), P.ORANGE, shadow=1.2, width=1.8)
    return s


def input_field():
    w, h = 360, 56
    s, cr = D.surface(w, h)
    shape = D.rounded_rect(4, 4, w - 8, h - 8, 14)
    D.part(cr, shape, P.Tone(P.WHITE), shadow=0, rim=0, width=2.6)
    cr.save()
    cr.new_path()
    shape(cr)
    cr.clip()
    cr.set_source(D.linear(0, 4, 0, 18, [(0, P.CREAM_DEEP.dark, 0.55), (1, P.CREAM_DEEP.dark, 0)]))
    cr.paint()
    cr.restore()
    return s


# Icons, 64×64: glyphs in the common style (outline, rim light, shadow side).

ICON_INK = P.Tone(P.WHITE, dark=P.rgb("#e6d8bb"))


def _icon(draw):
    def make():
        s, cr = D.surface(64, 64)
        draw(cr)
        return s

    return make


def icon_stamina(cr):
    D.part(cr, D.polygon([(36, 4), (14, 36), (30, 36), (24, 60), (50, 24), (34, 24), (42, 4)]), P.Tone("#ffd23a", dark=P.rgb("#f39a2b")), shadow=5, width=3)


def icon_xp(cr):
    D.part(cr, D.star(32, 33, 28, 12.5), P.Tone("#6cc4f0", dark=P.rgb("#3f8fd0")), shadow=5, width=3)
    D.flat(cr, D.star(29, 29, 8, 3.5), P.WHITE, 0.7)


def icon_carrot(cr):
    for a, c in ((-0.5, P.LEAF), (0.0, P.LEAF_DEEP), (0.5, P.LEAF)):
        cr.save()
        cr.translate(42, 18)
        cr.rotate(a - 0.7)
        D.part(cr, D.ellipse(0, -11, 5, 12), c, shadow=2, width=2.4)
        cr.restore()
    carrot = D.smooth([(48, 16), (40, 40), (16, 58), (12, 54), (28, 28), (40, 14)], tension=0.35)
    D.part(cr, carrot, P.ORANGE, shadow=5, width=3)
    for t in (0.3, 0.5, 0.7):
        x, y = 44 - 28 * t, 20 + 34 * t
        D.line(cr, [(x - 4, y - 3), (x + 3, y + 2)], P.ORANGE.dark, 2)


def icon_prize(cr):
    D.part(cr, D.rounded_rect(9, 28, 46, 30, 4), P.RED, shadow=5, width=3)
    D.part(cr, D.rounded_rect(6, 20, 52, 12, 3), P.RED, shadow=2, width=3)
    D.part(cr, D.rounded_rect(27, 20, 10, 38, 2), P.GOLD, shadow=2, width=2.4)
    for k in (-1, 1):
        D.part(cr, D.ellipse(32 + k * 10, 14, 10, 6, k * 0.5), P.GOLD, shadow=2, width=2.6)
    D.part(cr, D.circle(32, 18, 4.5), P.GOLD, shadow=1.2, width=2.4)


def icon_store(cr):
    D.part(cr, D.rounded_rect(10, 28, 44, 30, 3), P.CREAM, shadow=4, width=3)
    D.part(cr, D.rounded_rect(26, 38, 12, 20, 2), P.WOOD, shadow=2, width=2.4)
    D.part(cr, D.rounded_rect(14, 36, 9, 9, 2), P.Tone("#8fd3f4"), shadow=1.5, width=2)
    D.part(cr, D.rounded_rect(41, 36, 9, 9, 2), P.Tone("#8fd3f4"), shadow=1.5, width=2)
    for i in range(5):
        tone = P.ORANGE if i % 2 == 0 else P.CREAM
        x = 6 + i * 10.4
        D.part(cr, lambda c, x=x: (c.move_to(x, 16), c.line_to(x + 10.4, 16), c.line_to(x + 10.4, 28), c.arc(x + 5.2, 28, 5.2, 0, math.pi), c.close_path()), tone, shadow=2, width=2.4)
    D.part(cr, D.rounded_rect(8, 8, 48, 9, 3), P.WOOD_DARK, shadow=1.5, width=2.4)


def icon_back(cr):
    D.part(cr, D.polygon([(8, 32), (30, 10), (30, 22), (56, 22), (56, 42), (30, 42), (30, 54)]), ICON_INK, shadow=4, width=3.2)


def icon_pause(cr):
    for x in (14, 36):
        D.part(cr, D.rounded_rect(x, 10, 14, 44, 4), ICON_INK, shadow=3, width=3.2)


def icon_play(cr):
    D.part(cr, lambda c: (c.move_to(18, 8), c.line_to(54, 32), c.line_to(18, 56), c.close_path()), ICON_INK, shadow=4, width=3.2)


def _note(cr):
    D.part(cr, D.polygon([(24, 14), (50, 6), (50, 14), (28, 21)]), ICON_INK, shadow=1.5, width=3)
    D.part(cr, D.rounded_rect(23, 14, 6, 32, 2), ICON_INK, shadow=1.5, width=3)
    D.part(cr, D.rounded_rect(45, 8, 6, 32, 2), ICON_INK, shadow=1.5, width=3)
    D.part(cr, D.ellipse(19, 47, 9, 7, -0.4), ICON_INK, shadow=2.5, width=3)
    D.part(cr, D.ellipse(41, 41, 9, 7, -0.4), ICON_INK, shadow=2.5, width=3)


def icon_music(cr):
    _note(cr)


def icon_music_off(cr):
    _note(cr)
    _slash(cr)


def _slash(cr):
    D.part(cr, D.capsule(10, 10, 54, 54, 4.5), P.RED, shadow=1.5, width=2.6)


def icon_settings(cr):
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        a = i * 2 * math.pi / (teeth * 4)
        r = 27 if (i % 4) in (1, 2) else 20
        pts.append((32 + r * math.cos(a + 0.2), 32 + r * math.sin(a + 0.2)))
    D.part(cr, D.polygon(pts), P.Tone("#cdd6dd"), shadow=5, width=3)
    D.part(cr, D.circle(32, 32, 8.5), P.IRON, shadow=2, width=2.6)


def icon_lock(cr):
    cr.new_path()
    cr.arc(32, 28, 13, math.pi, 2 * math.pi)
    D.set_colour(cr, P.OUTLINE)
    cr.set_line_width(11)
    cr.stroke()
    cr.new_path()
    cr.arc(32, 28, 13, math.pi, 2 * math.pi)
    D.set_colour(cr, P.STEEL.base)
    cr.set_line_width(5)
    cr.stroke()
    D.part(cr, D.rounded_rect(12, 27, 40, 30, 6), P.GOLD, shadow=5, width=3)
    D.part(cr, D.circle(32, 39, 4.5), P.Tone("#5a3a28"), shadow=0, rim=0, width=0)
    D.part(cr, D.rounded_rect(30, 40, 4, 10, 1.5), P.Tone("#5a3a28"), shadow=0, rim=0, width=0)


def icon_close(cr):
    # An X as one outline: twelve corners round the centre.
    c, r, t = 32, 25, 7
    pts = []
    for k in range(4):
        a = math.pi / 4 + k * math.pi / 2
        ux, uy = math.cos(a), math.sin(a)
        vx, vy = -uy, ux
        pts += [(c + ux * r - vx * t, c + uy * r - vy * t), (c + ux * r + vx * t, c + uy * r + vy * t)]
        b = a + math.pi / 4
        pts.append((c + math.cos(b) * t * 1.414, c + math.sin(b) * t * 1.414))
    D.part(cr, D.polygon(pts), ICON_INK, shadow=3, width=3.2)


def icon_check(cr):
    D.part(cr, D.polygon([(8, 34), (18, 24), (27, 34), (48, 10), (58, 20), (27, 54)]), P.Tone("#7fd35a", dark=P.rgb("#4f9f3a")), shadow=4, width=3.2)


def icon_warning(cr):
    D.part(cr, lambda c: (c.move_to(32, 6), c.line_to(60, 56), c.line_to(4, 56), c.close_path()), P.Tone("#ffd23a", dark=P.rgb("#f39a2b")), shadow=5, width=3.2)
    D.flat(cr, D.rounded_rect(29, 20, 6, 22, 3), P.OUTLINE)
    D.flat(cr, D.circle(32, 48, 3.6), P.OUTLINE)


def icon_wifi_off(cr):
    for r, wdt in ((34, 7), (22, 7), (10, 7)):
        cr.new_path()
        cr.arc(32, 54, r, math.pi * 1.22, math.pi * 1.78)
        D.set_colour(cr, P.OUTLINE)
        cr.set_line_width(wdt + 6)
        cr.stroke()
        cr.new_path()
        cr.arc(32, 54, r, math.pi * 1.22, math.pi * 1.78)
        D.set_colour(cr, P.rgb("#d8d2c8"))
        cr.set_line_width(wdt)
        cr.stroke()
    D.part(cr, D.circle(32, 54, 4.5), P.Tone("#d8d2c8"), shadow=1, width=2.4)
    _slash(cr)


def icon_user(cr):
    D.part(cr, lambda c: (c.move_to(8, 58), c.curve_to(8, 36, 56, 36, 56, 58), c.close_path()), P.TEAL, shadow=5, width=3)
    D.part(cr, D.circle(32, 22, 13), P.Tone("#f4d6b0"), shadow=4, width=3)


def icon_key(cr):
    D.part(cr, D.combine(D.rounded_rect(26, 28, 32, 9, 3), D.rounded_rect(46, 34, 7, 12, 2), D.rounded_rect(36, 34, 6, 9, 2)), P.GOLD, shadow=2.5, width=3)
    D.part(cr, D.circle(20, 32, 14), P.GOLD, shadow=4, width=3)
    D.flat(cr, D.circle(17, 32, 5), P.OUTLINE)


ICONS = {
    "stamina": (icon_stamina, "stamina"), "xp": (icon_xp, "experience"), "carrot": (icon_carrot, "carrots (the currency)"),
    "prize": (icon_prize, "a prize"), "store": (icon_store, "a store"), "back": (icon_back, "back"),
    "pause": (icon_pause, "pause"), "play": (icon_play, "resume / play"), "music": (icon_music, "music on"),
    "music_off": (icon_music_off, "music off"), "settings": (icon_settings, "settings"), "lock": (icon_lock, "locked"),
    "close": (icon_close, "close"), "check": (icon_check, "confirm / done"), "warning": (icon_warning, "warning"),
    "wifi_off": (icon_wifi_off, "no network"), "user": (icon_user, "account"), "key": (icon_key, "store key / password"),
}


def busy_overlay():
    s, cr = D.surface(world.W, world.H)
    cr.set_source(D.radial(world.W / 2, world.H / 2, 560, [(0, P.rgb("#1a1210"), 0.45), (1, P.rgb("#1a1210"), 0.7)]))
    cr.paint()
    return s


def spinner(frame):
    s, cr = D.surface(64, 64)
    for k in range(8):
        age = (frame - k) % 8
        a = -math.pi / 2 + k * math.pi / 4
        r = 6.5 - age * 0.45
        tone = P.ORANGE if age == 0 else P.CREAM
        D.part(cr, D.circle(32 + 22 * math.cos(a), 32 + 22 * math.sin(a), r), tone, shadow=1.5, rim=0.8, width=2.2, alpha=1.0 - age * 0.09)
    return s


def logo():
    w, h = 520, 200
    s, cr = D.surface(w, h)
    text = "BEAVER"

    def word(c):
        D.text_path(c, text, 112, w / 2 + 44, 150)

    # A log under the word, a leaf sprig, then the word as a sticker: cream border, brown outline, orange fill.
    D.soft_shadow(cr, w, h, D.rounded_rect(40, 118, 440, 46, 23), radius=8, dy=6, alpha=0.35)
    D.part(cr, D.rounded_rect(40, 118, 440, 46, 23), P.WOOD, shadow=10, width=3)
    for x in (90, 200, 330, 420):
        D.line(cr, [(x, 128), (x + 30, 128)], P.WOOD_DARK.base, 2.4)
    D.part(cr, D.ellipse(468, 141, 16, 23), P.Tone("#e6b37a"), shadow=3, width=3)
    for r in (11, 6):
        cr.new_path()
        cr.arc(468, 141, r, 0, 2 * math.pi)
        D.set_colour(cr, P.WOOD_DARK.base)
        cr.set_line_width(1.6)
        cr.stroke()
    for a, tone in ((-0.5, P.LEAF), (0.3, P.LEAF_DEEP)):
        cr.save()
        cr.translate(58, 120)
        cr.rotate(a)
        D.part(cr, D.ellipse(0, -18, 9, 18), tone, shadow=3, width=2.6)
        cr.restore()
    cr.new_path()
    word(cr)
    path = cr.copy_path()
    D.soft_shadow(cr, w, h, lambda c: c.append_path(path), radius=6, dy=6, alpha=0.4)
    for width, colour in ((22, P.OUTLINE), (15, P.CREAM.base), (8, P.OUTLINE)):
        cr.new_path()
        cr.append_path(path)
        D.set_colour(cr, colour)
        cr.set_line_width(width)
        cr.stroke()
    cr.new_path()
    cr.append_path(path)
    cr.set_source(D.linear(0, 40, 0, 150, [(0, P.rgb("#ffd36a")), (0.55, P.ORANGE.base), (1, P.rgb("#d9631e"))]))
    cr.fill()
    cr.save()
    cr.new_path()
    cr.append_path(path)
    cr.clip()
    D.flat(cr, D.rounded_rect(0, 40, w, 34, 0), P.WHITE, 0.28)
    cr.restore()
    # The beaver mascot's head peeks over the first letter.
    from . import beavers, rig

    warrior = beavers.make_builds()["warrior"][0]
    cr.save()
    cr.translate(62, 62)
    cr.scale(1.45, 1.45)
    cr.rotate(-0.12)
    beavers.beaver_head(None)(cr, warrior, rig.Pose(mouth="grin"))
    cr.restore()
    return s


def title_background():
    light = world.LIGHTS["morning"]
    s, cr = D.surface(world.W, world.H)
    cr.set_source_surface(world.far_layer(light))
    cr.paint()
    cr.set_source_surface(world.near_layer(light))
    cr.paint()
    cr.set_source_surface(world.floor(light), 0, world.H - world.FLOOR_H)
    cr.paint()
    # Sun rays and a warm vignette keep the middle calm for the login panel.
    rng = random.Random(77)
    sx, sy = light.sun[0], light.sun[1]
    for k in range(9):
        a = rng.uniform(-0.1, 1.3)
        cr.new_path()
        cr.move_to(sx, sy)
        cr.line_to(sx + 1400 * math.cos(a - 0.04), sy + 1400 * math.sin(a - 0.04))
        cr.line_to(sx + 1400 * math.cos(a + 0.04), sy + 1400 * math.sin(a + 0.04))
        cr.close_path()
        cr.set_source(D.radial(sx, sy, 900, [(0, P.rgb("#fff4c8"), 0.35), (1, P.rgb("#fff4c8"), 0)]))
        cr.fill()
    cr.set_source(D.radial(world.W / 2, world.H / 2, 620, [(0.55, P.rgb("#3b2416"), 0), (1, P.rgb("#3b2416"), 0.45)]))
    cr.paint()
    return s


def register():
    for kind in BUTTON_TONES:
        for state in ("normal", "pressed"):
            add_picture(f"ui/button_{kind}_{state}.png", lambda k=kind, p=state == "pressed": button(k, p), f"{kind} button, {state} ({ {'primary': 'orange', 'secondary': 'teal', 'danger': 'red'}[kind] }; the label is the game's text)", "ui")
    for state in ("normal", "pressed"):
        add_picture(f"ui/button_round_{state}.png", lambda p=state == "pressed": round_button(p), f"round button, {state} (an icon goes on top)", "ui")
    add_picture("ui/panel.png", lambda: panel(600, 400, 64), "large dialog panel with a title band 54 px high", "ui")
    add_picture("ui/panel_small.png", lambda: panel(420, 240, 0), "small dialog panel", "ui")
    add_picture("ui/input_field.png", input_field, "text input field", "ui")
    for name, (draw, meaning) in ICONS.items():
        add_picture(f"ui/icon_{name}.png", _icon(draw), f"icon: {meaning}", "ui")
    add_picture("ui/busy_overlay.png", busy_overlay, "translucent dark overlay that blocks input during cloud work", "ui")
    for i in range(8):
        add_picture(f"ui/spinner_{i}.png", lambda i=i: spinner(i), f"busy spinner, frame {i} of 8", "ui")
    add_picture("ui/logo.png", logo, "the game's title art", "ui")
    add_picture("ui/title_background.png", title_background, "start-up and login scene background (morning valley)", "ui")
