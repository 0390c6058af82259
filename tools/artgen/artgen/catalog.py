"""Registers every drawing module and writes the pictures README from what was made."""

import struct

from . import audio, battle, beavers, enemies, screens, ui, world
from .registry import ASSETS

GROUP_TITLES = {
    "units": "Player units (facing right, feet 8 px above the bottom)",
    "enemies": "Enemies (facing left, feet 8 px above the bottom)",
    "bases": "Bases (standing on the ground 8 px above the bottom)",
    "battle": "Battle pieces",
    "backgrounds": "Backgrounds (far and near layers are 960×540, the floor strip is drawn at the bottom)",
    "map": "Level map",
    "cards": "Cards",
    "lottery": "Lottery",
    "result": "Battle result banners",
    "mascots": "Store mascots",
    "ui": "Interface",
}


def register_all():
    if ASSETS:
        return
    for module in (beavers, enemies, battle, world, screens, ui, audio):
        module.register()


def png_size(blob):
    w, h = struct.unpack(">II", blob[16:24])
    return w, h


def pictures_readme(blobs):
    lines = [
        "# Pictures",
        "",
        "Made by the game's own generator (`tools/artgen`, run `scripts/make-assets`); do not edit",
        "by hand, change the generator and run it again. All files are PNG with alpha, sized in the",
        "960×540 canvas's logical pixels.",
        "",
    ]
    groups = {}
    for a in ASSETS:
        if a.kind == "picture":
            groups.setdefault(a.group, []).append(a)
    total = 0
    for group, assets in groups.items():
        lines += [f"## {GROUP_TITLES.get(group, group)}", "", "| file | pixels | bytes | shows |", "|---|---|---|---|"]
        for a in assets:
            blob = blobs[a.path]
            w, h = png_size(blob)
            total += len(blob)
            lines.append(f"| `{a.path[len('pictures/'):]}` | {w}×{h} | {len(blob)} | {a.shows} |")
        lines.append("")
    lines += [f"Total: {sum(len(v) for v in groups.values())} pictures, {total} bytes.", ""]
    lines += ["## Sounds (`assets/audio/`)", "", "| file | shows |", "|---|---|"]
    for a in ASSETS:
        if a.kind == "sound":
            lines.append(f"| `{a.path[len('audio/'):]}` | {a.shows} |")
    lines.append("")
    return "\n".join(lines)
