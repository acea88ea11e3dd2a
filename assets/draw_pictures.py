#!/usr/bin/env python3
"""Draws the program's pictures: the splash picture, the windows' icon and the program's own.

    python3 assets/draw_pictures.py    # rewrites splash.xpm, icon.xpm, application.xpm and
                                       # application.png

splash.xpm       241 x 145, at most 256 colours: a night sky with stars, a globe in the upper
                 right and a city skyline along the bottom.
icon.xpm         32 x 32, at most 16 colours: the windows' icon, three check boxes in a
                 column, the first and the third ticked, beside a large red question mark.
application.xpm  32 x 32, at most 16 colours: the program's own picture, on its task-bar
                 button and its menu entry: a sheet with a few lines of text and a profile
                 of four blue bars on a base line. application.svg draws the same at any size.
application.png  the program's picture again, for the desktop's icon theme.

Everything is computed here; the output is the same on every run.
"""

import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Characters for XPM pixel codes: printable, no quote or backslash.
CODE_CHARS = [chr(c) for c in range(35, 127) if chr(c) not in '"\\']


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(x, y, t))) for x, y in zip(c1, c2))


class Palette:
    """Named ramps of colours; a pixel is painted as (ramp, level)."""

    def __init__(self):
        self.colours = []
        self.ramps = {}

    def ramp(self, name, stops, levels):
        start = len(self.colours)
        for i in range(levels):
            t = i / (levels - 1) if levels > 1 else 0.0
            # Piecewise between the stops.
            pos = t * (len(stops) - 1)
            k = min(int(pos), len(stops) - 2) if len(stops) > 1 else 0
            colour = stops[0] if len(stops) == 1 else mix(stops[k], stops[k + 1], pos - k)
            self.colours.append(colour)
        self.ramps[name] = (start, levels)

    def index(self, name, t):
        start, levels = self.ramps[name]
        t = min(max(t, 0.0), 1.0)
        return start + int(round(t * (levels - 1)))


def write_xpm(path, name, width, height, pixels, colours, transparent=None):
    """pixels: rows of palette indexes; colours: list of (r, g, b) or None for transparent."""
    used = sorted({p for row in pixels for p in row})
    chars = 1 if len(used) <= len(CODE_CHARS) else 2
    codes = {}
    for n, p in enumerate(used):
        if chars == 1:
            codes[p] = CODE_CHARS[n]
        else:
            codes[p] = CODE_CHARS[n // len(CODE_CHARS)] + CODE_CHARS[n % len(CODE_CHARS)]
    lines = ['/* XPM */', 'static const char* %s[] = {' % name,
             '"%d %d %d %d",' % (width, height, len(used), chars)]
    for p in used:
        colour = colours[p]
        value = 'None' if colour is None else '#%02X%02X%02X' % colour
        lines.append('"%s c %s",' % (codes[p], value))
    for y, row in enumerate(pixels):
        end = ',' if y < height - 1 else ''
        lines.append('"%s"%s' % (''.join(codes[p] for p in row), end))
    lines.append('};')
    with open(path, 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n')
    return len(used)


def write_png(path, width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    raw = b''.join(b'\x00' + bytes(v for px in row for v in px) for row in rgba_rows)
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


# --- the splash picture ---

SPLASH_W, SPLASH_H = 241, 145
BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def draw_splash():
    rng = random.Random(1996)
    pal = Palette()
    pal.ramp('sky', [(3, 5, 20), (10, 16, 48), (34, 30, 78), (70, 46, 92)], 48)
    pal.ramp('star', [(70, 80, 120), (200, 210, 240), (255, 255, 255)], 14)
    pal.ramp('warmstar', [(120, 90, 60), (255, 230, 170)], 6)
    pal.ramp('ocean', [(2, 8, 30), (10, 40, 110), (40, 110, 200), (150, 210, 255)], 40)
    pal.ramp('land', [(6, 18, 8), (30, 80, 30), (90, 140, 60), (200, 220, 150)], 36)
    pal.ramp('ice', [(40, 50, 70), (180, 195, 215), (250, 252, 255)], 12)
    pal.ramp('glow', [(12, 20, 60), (60, 110, 200), (140, 190, 255)], 14)
    pal.ramp('building', [(4, 4, 10), (22, 22, 36), (44, 42, 60)], 12)
    pal.ramp('window', [(90, 60, 10), (255, 200, 80), (255, 245, 200)], 10)
    pal.ramp('bluewindow', [(40, 70, 110), (160, 200, 240)], 6)
    pal.ramp('red', [(120, 0, 0), (255, 60, 40)], 4)
    pal.ramp('moonhaze', [(20, 24, 60), (60, 60, 100)], 6)
    assert len(pal.colours) <= 256

    img = [[0] * SPLASH_W for _ in range(SPLASH_H)]

    # Sky: darkest at the top, a violet haze over the city; ordered dithering hides the steps.
    for y in range(SPLASH_H):
        for x in range(SPLASH_W):
            t = (y / (SPLASH_H - 1)) ** 1.6
            t += (BAYER4[y % 4][x % 4] / 16.0 - 0.5) / 47.0
            img[y][x] = pal.index('sky', t)

    # Stars: many faint ones, some bright ones with rays, a few warm ones.
    for _ in range(230):
        x, y = rng.randrange(SPLASH_W), rng.randrange(int(SPLASH_H * 0.8))
        b = rng.random() ** 2.5
        img[y][x] = pal.index('star', 0.15 + 0.85 * b)
    for _ in range(14):
        x, y = rng.randrange(3, SPLASH_W - 3), rng.randrange(3, 90)
        img[y][x] = pal.index('star', 1.0)
        for d, t in ((1, 0.7), (2, 0.35)):
            for dx, dy in ((d, 0), (-d, 0), (0, d), (0, -d)):
                img[y + dy][x + dx] = pal.index('star', t)
    for _ in range(10):
        x, y = rng.randrange(SPLASH_W), rng.randrange(80)
        img[y][x] = pal.index('warmstar', rng.random())

    # The globe in the upper right, lit from the upper left.
    cx, cy, r = 192.0, 42.0, 31.0
    light = (-0.55, -0.6, 0.58)
    norm = math.sqrt(sum(v * v for v in light))
    light = tuple(v / norm for v in light)
    tilt = math.radians(20)
    spin = math.radians(35)

    def land_at(lat, lon):
        # A smooth made-up pattern of continents on the sphere.
        v = (math.sin(lon * 2.0 + 0.5) * math.cos(lat * 3.0)
             + 0.6 * math.sin(lon * 3.7 - lat * 2.3 + 1.3)
             + 0.45 * math.cos(lon * 5.3 + lat * 4.1)
             + 0.3 * math.sin(lat * 7.0 + lon * 1.7))
        return v

    for y in range(SPLASH_H):
        for x in range(SPLASH_W):
            dx, dy = (x + 0.5 - cx) / r, (y + 0.5 - cy) / r
            d2 = dx * dx + dy * dy
            if d2 > 1.0:
                # Atmosphere glow just outside the rim.
                d = math.sqrt(d2)
                if d < 1.16:
                    g = (1.16 - d) / 0.16
                    base_t = (y / (SPLASH_H - 1)) ** 1.6
                    if g * 0.9 > base_t * 0.3:
                        img[y][x] = pal.index('glow', g * 0.85)
                continue
            dz = math.sqrt(1.0 - d2)
            shade = max(0.0, dx * light[0] + dy * light[1] + dz * light[2])
            shade = 0.08 + 0.92 * shade
            # Rotate into the globe's own frame for latitude and longitude.
            y2 = dy * math.cos(tilt) - dz * math.sin(tilt)
            z2 = dy * math.sin(tilt) + dz * math.cos(tilt)
            lat = math.asin(max(-1.0, min(1.0, -y2)))
            lon = math.atan2(dx, z2) + spin
            dither = (BAYER4[y % 4][x % 4] / 16.0 - 0.5) / 30.0
            if abs(lat) > math.radians(68):
                img[y][x] = pal.index('ice', shade + dither)
            elif land_at(lat, lon) > 0.55:
                img[y][x] = pal.index('land', shade + dither)
            else:
                img[y][x] = pal.index('ocean', shade * 0.95 + dither)
            # Faint lines of latitude and longitude.
            if (abs((math.degrees(lat) + 90) % 30) < 1.6
                    or abs((math.degrees(lon) + 720) % 30) < 1.9 * max(0.3, math.cos(lat))):
                img[y][x] = pal.index('glow', min(1.0, shade * 0.9 + 0.1))
            # Rim darkening.
            if d2 > 0.93:
                img[y][x] = pal.index('ocean', shade * 0.5)

    # A thin haze of light over the city.
    for y in range(SPLASH_H - 52, SPLASH_H - 30):
        for x in range(SPLASH_W):
            if (x * 7 + y * 3) % 11 == 0 and rng.random() < 0.35:
                img[y][x] = pal.index('moonhaze', rng.random())

    # The skyline: two rows of buildings, the far row lighter and lower.
    def building(x0, w, h, layer):
        top = SPLASH_H - h
        tone = 0.55 if layer == 0 else 0.12
        for y in range(max(top, 0), SPLASH_H):
            for x in range(max(x0, 0), min(x0 + w, SPLASH_W)):
                edge = 0.08 if x == x0 else 0.0
                img[y][x] = pal.index('building', tone + edge)
        # Windows in a grid; some lit.
        step_x = 3 if layer == 0 else 4
        for wy in range(top + 3, SPLASH_H - 2, 4 if layer == 0 else 5):
            for wx in range(x0 + 2, x0 + w - 2, step_x):
                if wx >= SPLASH_W:
                    continue
                if rng.random() < (0.28 if layer == 0 else 0.42):
                    kind = 'bluewindow' if rng.random() < 0.15 else 'window'
                    t = rng.random() * (0.55 if layer == 0 else 1.0)
                    img[wy][wx] = pal.index(kind, t)
                    if layer == 1 and wy + 1 < SPLASH_H:
                        img[wy + 1][wx] = pal.index(kind, t * 0.8)
        return top

    x = -4
    while x < SPLASH_W:
        w = rng.randrange(9, 20)
        h = rng.randrange(22, 42)
        building(x, w, h, 0)
        x += w - rng.randrange(0, 4)
    x = -2
    towers = []
    while x < SPLASH_W:
        w = rng.randrange(11, 24)
        h = rng.randrange(12, 34)
        if rng.random() < 0.18:
            h = rng.randrange(40, 58)
        top = building(x, w, h, 1)
        towers.append((x, w, top))
        x += w + rng.randrange(0, 3)
    # Antennas with red lights on the tallest towers.
    for x0, w, top in sorted(towers, key=lambda t: t[2])[:3]:
        ax = x0 + w // 2
        if 0 <= ax < SPLASH_W:
            for y in range(max(top - 7, 0), top):
                img[y][ax] = pal.index('building', 0.2)
            img[max(top - 8, 0)][ax] = pal.index('red', 1.0)

    return img, pal.colours


# --- the icon ---

ICON_SIZE = 32
# The colours of both 16-colour pictures, the windows' icon and the program's own.
ICON_COLOURS = {
    'none': None,
    'black': (0, 0, 0),
    'white': (255, 255, 255),
    'grey': (128, 128, 128),
    'silver': (192, 192, 192),
    'red': (255, 0, 0),
    'maroon': (128, 0, 0),
    'green': (0, 128, 0),
    'navy': (0, 0, 128),
    'blue': (0, 0, 255),
}


def draw_icon():
    names = list(ICON_COLOURS)
    idx = {n: i for i, n in enumerate(names)}
    img = [[idx['none']] * ICON_SIZE for _ in range(ICON_SIZE)]

    def put(x, y, name):
        if 0 <= x < ICON_SIZE and 0 <= y < ICON_SIZE:
            img[y][x] = idx[name]

    # Three check boxes in a column: sunken frames with white insides.
    tick = ['.....X',
            '....XX',
            'X..XX.',
            'XXXX..',
            '.XX...',
            '......']
    for n, ticked in enumerate((True, False, True)):
        x0, y0, s = 1, n * 11, 10
        for i in range(s):
            put(x0 + i, y0, 'grey')
            put(x0, y0 + i, 'grey')
            put(x0 + i, y0 + s - 1, 'white')
            put(x0 + s - 1, y0 + i, 'white')
        for i in range(1, s - 1):
            put(x0 + i, y0 + 1, 'black')
            put(x0 + 1, y0 + i, 'black')
            put(x0 + i, y0 + s - 2, 'silver')
            put(x0 + s - 2, y0 + i, 'silver')
        for yy in range(y0 + 2, y0 + s - 2):
            for xx in range(x0 + 2, x0 + s - 2):
                put(xx, yy, 'white')
        if ticked:
            for ty, line in enumerate(tick):
                for tx, c in enumerate(line):
                    if c == 'X':
                        put(x0 + 2 + tx, y0 + 2 + ty, 'black')

    # A large red question mark, its outline in maroon: a hook of a ring, a stem, a dot.
    cx, cy, outer, inner = 22.5, 10.0, 8.6, 4.2

    def in_mark(px, py):
        dx, dy = px - cx, py - cy
        d = math.hypot(dx, dy)
        ang = math.degrees(math.atan2(dy, dx))  # 0 = right, 90 = down
        if inner <= d <= outer and not (80 < ang < 195):
            return True
        # The stem from the hook's lower end down to the bend.
        if 20.2 <= px <= 24.8 and 15.0 <= py <= 22.0:
            return True
        # The dot.
        if math.hypot(px - 22.5, py - 27.3) <= 2.7:
            return True
        return False

    coverage = [[0.0] * ICON_SIZE for _ in range(ICON_SIZE)]
    for y in range(ICON_SIZE):
        for x in range(ICON_SIZE):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    if in_mark(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                        hits += 1
            coverage[y][x] = hits / 16.0
    for y in range(ICON_SIZE):
        for x in range(12, ICON_SIZE):
            c = coverage[y][x]
            if c >= 0.55:
                put(x, y, 'red')
            elif c >= 0.2:
                put(x, y, 'maroon')
    # A little shine on the hook.
    for x, y in ((18, 4), (19, 3), (20, 3)):
        if img[y][x] == idx['red']:
            put(x, y, 'white')

    colours = [ICON_COLOURS[n] for n in names]
    return img, colours


# --- the program's own picture ---

# The bars of the profile: left edge and top; each is 4 wide and stands on the base line.
APPLICATION_BARS = ((7, 18), (12, 14), (17, 20), (22, 12))


def draw_application():
    names = list(ICON_COLOURS)
    idx = {n: i for i, n in enumerate(names)}
    img = [[idx['none']] * ICON_SIZE for _ in range(ICON_SIZE)]

    def put(x, y, name):
        img[y][x] = idx[name]

    # The sheet, 4..27 by 1..30, its top right corner folded down along the diagonal.
    for y in range(1, 31):
        for x in range(4, 28):
            if x >= 21 and y <= 7:
                above = (x - 21) - (y - 1)
                if above > 0:
                    continue
                put(x, y, 'black' if above == 0 or x == 21 or y == 7 else 'silver')
            elif x in (4, 27) or y in (1, 30):
                put(x, y, 'black')
            else:
                put(x, y, 'white')
    # Two lines of text at the top.
    for x0, x1, y in ((7, 17, 5), (7, 14, 8)):
        for x in range(x0, x1 + 1):
            put(x, y, 'grey')
    # The profile: four bars on a base line.
    for x0, top in APPLICATION_BARS:
        for y in range(top, 26):
            for x in range(x0, x0 + 4):
                edge = y == top or x in (x0, x0 + 3)
                put(x, y, 'navy' if edge else 'blue')
    for x in range(6, 26):
        put(x, 26, 'black')

    colours = [ICON_COLOURS[n] for n in names]
    return img, colours


def main():
    splash, splash_colours = draw_splash()
    n = write_xpm(os.path.join(HERE, 'splash.xpm'), 'splash', SPLASH_W, SPLASH_H, splash,
                  splash_colours)
    assert n <= 256, n
    icon, icon_colours = draw_icon()
    n = write_xpm(os.path.join(HERE, 'icon.xpm'), 'icon', ICON_SIZE, ICON_SIZE, icon,
                  icon_colours)
    assert n <= 16, n
    application, application_colours = draw_application()
    n = write_xpm(os.path.join(HERE, 'application.xpm'), 'application', ICON_SIZE, ICON_SIZE,
                  application, application_colours)
    assert n <= 16, n
    rows = [[(0, 0, 0, 0) if application_colours[p] is None else application_colours[p] + (255,)
             for p in row] for row in application]
    write_png(os.path.join(HERE, 'application.png'), ICON_SIZE, ICON_SIZE, rows)


if __name__ == '__main__':
    main()
