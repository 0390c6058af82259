#!/usr/bin/env python3
"""Draws every picture and synthesises every sound of the game into assets/.

    main.py [--out DIR] [--only GLOB ...] [--check] [--contact-sheet PNG] [--jobs N] [--list]

Each asset is made on its own from fixed seeds, so the output is the same bytes on
every run; --check makes everything in memory and compares it with what is in DIR.
"""

import argparse
import fnmatch
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from artgen import catalog, pngio  # noqa: E402
from artgen.registry import ASSETS  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def encode(index):
    asset = ASSETS[index]
    if asset.kind == "picture":
        return pngio.png_bytes(pngio.surface_rgba(asset.make()))
    samples, rate = asset.make()
    return pngio.wav_bytes(samples, rate)


def stray_files(out, made):
    """Files in the folders the generator owns that it did not make (left over from a rename)."""
    owned = {os.path.dirname(rel) for rel in made if rel.count("/") >= 2} | {"audio"}
    stray = []
    for folder in sorted(owned):
        full = os.path.join(out, folder)
        if not os.path.isdir(full):
            continue
        for name in sorted(os.listdir(full)):
            rel = f"{folder}/{name}"
            if os.path.isfile(os.path.join(full, name)) and rel not in made:
                stray.append(rel)
    return stray


def main(argv=None):
    parser = argparse.ArgumentParser(description="Makes the game's pictures and sounds under an assets folder.")
    parser.add_argument("--out", default=os.path.join(ROOT, "assets"), help="assets folder to write (default: the repository's)")
    parser.add_argument("--only", action="append", default=[], metavar="GLOB", help="make only the assets whose path (below the assets folder) matches; repeatable")
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 if any file in --out differs from what the generator makes")
    parser.add_argument("--contact-sheet", metavar="PNG", help="also write a contact sheet with mock battle and menu frames")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), help="worker processes (default: up to 4)")
    parser.add_argument("--list", action="store_true", help="print every asset path and exit")
    args = parser.parse_args(argv)
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")

    catalog.register_all()
    chosen = [i for i, a in enumerate(ASSETS) if not args.only or any(fnmatch.fnmatch(a.path, g) for g in args.only)]
    if args.list:
        for i in chosen:
            print(ASSETS[i].path)
        return 0
    if args.only and not chosen:
        parser.error("no asset matches " + ", ".join(args.only))

    with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
        blobs = pool.map(encode, chosen, chunksize=1)

    outputs = [(ASSETS[i].path, blob) for i, blob in zip(chosen, blobs)]
    if not args.only:
        outputs.append(("pictures/README.md", catalog.pictures_readme(dict(outputs)).encode()))

    differing = []
    for rel, blob in outputs:
        path = os.path.join(args.out, rel)
        try:
            with open(path, "rb") as f:
                same = f.read() == blob
        except FileNotFoundError:
            same = False
        if args.check:
            if not same:
                differing.append(rel)
            continue
        if not same:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path + ".tmp", "wb") as f:
                f.write(blob)
            os.replace(path + ".tmp", path)
        print(f"{'wrote' if not same else 'same '} {rel} ({len(blob)} bytes)")

    if args.contact_sheet:
        from artgen import contact

        contact.write(args.contact_sheet, args.out)
        print(f"wrote {args.contact_sheet}")

    if args.check and not args.only:
        differing += stray_files(args.out, {rel for rel, _ in outputs})
    if args.check:
        for rel in differing:
            print(f"differs from the generator: {rel}", file=sys.stderr)
        print(f"checked {len(outputs)} files, {len(differing)} differ")
        return 1 if differing else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
