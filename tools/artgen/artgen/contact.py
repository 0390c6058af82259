"""The contact sheet: every picture at its real size on a checker, then a mock battle frame
and a mock menu frame built from the written files, to judge the art as a player sees it."""

import os

import cairo

from . import paint as D
from . import palette as P
from .registry import ASSETS

SHEET_W = 2400


def _load(root, rel):
    return cairo.ImageSurface.create_from_png(os.path.join(root, rel))


def _checker(cr, x, y, w, h, cell=8):
    cr.save()
    cr.rectangle(x, y, w, h)
    cr.clip()
    cr.set_source_rgb(0.93, 0.93, 0.93)
    cr.paint()
    cr.set_source_rgb(0.8, 0.8, 0.8)
    for j in range(int(y // cell), int((y + h) // cell) + 1):
        for i in range(int(x // cell), int((x + w) // cell) + 1):
            if (i + j) % 2:
                cr.rectangle(i * cell, j * cell, cell, cell)
    cr.fill()
    cr.restore()


def _blit(cr, surface, x, y, scale=1.0, mirror=False):
    cr.save()
    cr.translate(x, y)
    if mirror:
        cr.translate(surface.get_width() * scale, 0)
        cr.scale(-scale, scale)
    else:
        cr.scale(scale, scale)
    cr.set_source_surface(surface, 0, 0)
    cr.paint()
    cr.restore()


def battle_frame(root, time="day"):
    s, cr = D.surface(960, 540)
    pic = lambda rel: _load(root, "pictures/" + rel)
    _blit(cr, pic(f"backgrounds/{time}/far.png"), 0, 0)
    _blit(cr, pic(f"backgrounds/{time}/near.png"), 0, 0)
    _blit(cr, pic(f"backgrounds/{time}/floor.png"), 0, 400)
    ground = 424
    _blit(cr, pic("bases/player_base.png"), -20, ground - 252)
    _blit(cr, pic("battle/cannon.png"), 30, ground - 252 + 120 - 92)
    _blit(cr, pic("bases/enemy_base_1.png"), 760, ground - 252)
    for x, rel in ((170, "units/shield/walk_1.png"), (250, "units/warrior/attack_2.png"), (330, "units/archer/attack_1.png"), (120, "units/warrior/walk_0.png")):
        _blit(cr, pic(rel), x, ground - 120)
    for x, rel, size in ((380, "enemies/otter/hit_0.png", 128), (470, "enemies/wolf/walk_2.png", 128), (560, "enemies/croc/attack_2.png", 128), (640, "enemies/bear/walk_1.png", 160)):
        _blit(cr, pic(rel), x, ground - size + 8)
    _blit(cr, pic("battle/shell.png"), 520, 200)
    _blit(cr, pic("battle/explosion_2.png"), 600, 290)
    _blit(cr, pic("battle/arrow.png"), 430, 330)
    _blit(cr, pic("ui/button_round_normal.png"), 870, 10)
    _blit(cr, pic("ui/icon_pause.png"), 878, 13)
    _blit(cr, pic("ui/icon_stamina.png"), 14, 12, 0.6)
    _blit(cr, pic("ui/icon_carrot.png"), 130, 12, 0.6)
    return s


def menu_frame(root):
    s, cr = D.surface(960, 540)
    pic = lambda rel: _load(root, "pictures/" + rel)
    _blit(cr, pic("ui/title_background.png"), 0, 0)
    _blit(cr, pic("ui/busy_overlay.png"), 0, 0)
    _blit(cr, pic("ui/panel.png"), 180, 90)
    _blit(cr, pic("ui/logo.png"), 220, -30, 0.8)
    for k, rel in enumerate(("cards/level_card.png", "cards/level_card_locked.png", "cards/unit_card.png")):
        _blit(cr, pic(rel), 220 + k * 120, 170, 0.5)
    _blit(cr, pic("units/warrior/idle_0.png"), 458, 190, 0.7)
    _blit(cr, pic("cards/store_card.png"), 580, 170, 0.5)
    _blit(cr, pic("mascots/mascot_0.png"), 600, 330, 0.5)
    _blit(cr, pic("ui/input_field.png"), 230, 340, 0.8)
    _blit(cr, pic("ui/button_primary_normal.png"), 230, 400)
    _blit(cr, pic("ui/button_secondary_pressed.png"), 490, 400)
    for k, name in enumerate(("stamina", "xp", "carrot", "prize", "store", "settings", "music", "user")):
        _blit(cr, pic(f"ui/icon_{name}.png"), 20, 20 + k * 62, 0.9)
    _blit(cr, pic("ui/button_round_pressed.png"), 860, 20)
    _blit(cr, pic("ui/icon_close.png"), 868, 22)
    _blit(cr, pic("ui/spinner_3.png"), 870, 460)
    return s


def write(path, root):
    pictures = [a.path for a in ASSETS if a.kind == "picture"]
    surfaces = [(rel, _load(root, rel)) for rel in pictures]
    x = y = 0
    row_h = 0
    placed = []
    for rel, surf in surfaces:
        w, h = surf.get_width(), surf.get_height()
        if x + w > SHEET_W:
            x, y, row_h = 0, y + row_h + 8, 0
        placed.append((surf, x, y))
        x += w + 8
        row_h = max(row_h, h)
    top = y + row_h + 16
    sheet = cairo.ImageSurface(cairo.FORMAT_ARGB32, SHEET_W, top + 540 * 2 + 16)
    cr = cairo.Context(sheet)
    D.set_colour(cr, P.rgb("#30343a"))
    cr.paint()
    for surf, x, y in placed:
        _checker(cr, x, y, surf.get_width(), surf.get_height())
        _blit(cr, surf, x, y)
    for k, time in enumerate(("morning", "day", "night")):
        if k < 2:
            _blit(cr, battle_frame(root, time), k * 976, top)
    _blit(cr, battle_frame(root, "night"), 0, top + 556)
    _blit(cr, menu_frame(root), 976, top + 556)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    sheet.write_to_png(path)
    battle_frame(root, "day").write_to_png(os.path.join(os.path.dirname(os.path.abspath(path)), "mock_battle.png"))
    menu_frame(root).write_to_png(os.path.join(os.path.dirname(os.path.abspath(path)), "mock_menu.png"))
