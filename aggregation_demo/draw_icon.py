#!/usr/bin/env python3
"""Draws the demo's icon for Explorer, aggregation_demo.ico beside this
script: a small flat aggregation cluster grown here from a fixed seed, each
particle a bright point in a faint halo, violet near the seed and paler
further out, on a dark rounded square; 48, 32, 24 and 16 pixels, made with
ImageMagick.

usage: python3 aggregation_demo/draw_icon.py
"""

import math
import os
import random
import subprocess

GRID = 64  # lattice cells a side
PARTICLES = 420
SEED = 7
CANVAS = 192  # pixels a side of the drawing the icon sizes are scaled from
SIZES = "48,32,24,16"


def grow_cluster():
    """(x, y) lattice cells of a cluster grown by random walkers that stick
    where they first touch it, in the order they stuck; the seed first."""
    rng = random.Random(SEED)
    centre = GRID // 2
    occupied = {(centre, centre)}
    order = [(centre, centre)]
    radius = 1.0
    steps = ((1, 0), (-1, 0), (0, 1), (0, -1))
    while len(order) < PARTICLES:
        angle = 2 * math.pi * rng.random()
        x = centre + round((radius + 3) * math.cos(angle))
        y = centre + round((radius + 3) * math.sin(angle))
        while True:
            dx, dy = steps[int(rng.random() * 4)]
            x, y = x + dx, y + dy
            if math.hypot(x - centre, y - centre) > radius + 12:
                break  # wandered off: launch a new walker
            if any((x + sx, y + sy) in occupied for sx, sy in steps):
                occupied.add((x, y))
                order.append((x, y))
                radius = max(radius, math.hypot(x - centre, y - centre))
                break
    return order, radius


def colour(distance, radius):
    """Violet at the seed, fading to a pale lavender at the rim."""
    fade = max(0.0, 1.0 - distance / radius)
    rest = 1.0 - fade
    red, green, blue = 0.6 * fade + rest, 0.2 * fade + 0.85 * rest, 1.0
    return "#%02x%02x%02x" % tuple(round(255 * c) for c in (red, green, blue))


def draw_commands(cells, radius, dot):
    """ImageMagick -draw arguments: one filled circle of `dot` pixels' radius
    per particle."""
    centre = GRID // 2
    scale = (CANVAS * 0.42) / radius
    commands = []
    for x, y in cells:
        px = CANVAS / 2 + (x - centre) * scale
        py = CANVAS / 2 + (y - centre) * scale
        distance = math.hypot(x - centre, y - centre)
        commands += ["-fill", colour(distance, radius), "-draw",
                     f"circle {px:.1f},{py:.1f} {px + dot:.1f},{py:.1f}"]
    return commands


def main():
    cells, radius = grow_cluster()
    here = os.path.dirname(os.path.abspath(__file__))
    corner = CANVAS // 6
    canvas = ["-size", f"{CANVAS}x{CANVAS}"]
    # The points, screened over their blurred and dimmed halos, cut to a
    # rounded square.
    subprocess.run(
        ["convert", *canvas, "xc:black", *draw_commands(cells, radius, 1.6),
         "(", *canvas, "xc:black", *draw_commands(cells, radius, 4.5),
         "-blur", "0x9", "-evaluate", "multiply", "0.8", ")",
         "-compose", "screen", "-composite",
         "(", *canvas, "xc:none", "-fill", "white",
         "-draw", f"roundrectangle 0,0 {CANVAS - 1},{CANVAS - 1} "
         f"{corner},{corner}", ")",
         "-alpha", "off", "-compose", "copy_opacity", "-composite",
         "-define", f"icon:auto-resize={SIZES}",
         os.path.join(here, "aggregation_demo.ico")], check=True)


if __name__ == "__main__":
    main()
