"""The list of everything the generator makes, filled in by the drawing modules.

A picture maker returns a cairo ImageSurface; a sound maker returns (samples, rate).
Each entry carries the sentence the pictures README prints for it.
"""

from dataclasses import dataclass
from typing import Callable


@dataclass
class Asset:
    path: str  # below assets/
    make: Callable
    shows: str
    kind: str  # "picture" or "sound"
    group: str


ASSETS: list[Asset] = []


def picture(path, shows, group):
    def register(make):
        ASSETS.append(Asset("pictures/" + path, make, shows, "picture", group))
        return make

    return register


def add_picture(path, make, shows, group):
    ASSETS.append(Asset("pictures/" + path, make, shows, "picture", group))


def add_sound(path, make, shows, group):
    ASSETS.append(Asset("audio/" + path, make, shows, "sound", group))
