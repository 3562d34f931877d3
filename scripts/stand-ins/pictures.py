#!/usr/bin/python3
"""Draws the stand-in pictures and the program icon.

Usage: pictures.py RESOURCES_DIR ICON_PATH

Everything is drawn from geometry(plus DejaVu Sans Bold for the ring
lettering) at a higher resolution and box-filtered down, so the output only
depends on the Pillow, FreeType and zlib builds of the Debian release.
"""

import io
import math
import os
import struct
import sys
import zlib

from PIL import Image, ImageChops, ImageDraw, ImageFont

LETTERING_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SUPERSAMPLE = 4
TILE_COLOUR = (0, 0, 0)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


# ---------------------------------------------------------------------------
# Rendering helpers

def render_mask(width, height, paint, supersample=SUPERSAMPLE):
    """Runs paint(draw, scale) on a supersampled greyscale canvas and returns
    the box-filtered coverage mask at the requested size."""
    big = Image.new("L", (width * supersample, height * supersample), 0)
    paint(big, ImageDraw.Draw(big), supersample)
    return big.resize((width, height), Image.BOX)


def ink_on_transparent(mask, ink):
    """An RGBA picture in a single colour whose alpha is the mask. The colour
    channels carry the ink everywhere so filtering never darkens the edges."""
    picture = Image.new("RGBA", mask.size, ink + (0,))
    picture.putalpha(mask)
    return picture


def ink_on_tile(mask, ink, ground):
    """An opaque RGBA picture: ink blended over a solid ground by the mask."""
    ground_image = Image.new("RGB", mask.size, ground)
    ink_image = Image.new("RGB", mask.size, ink)
    return Image.composite(ink_image, ground_image, mask).convert("RGBA")


def png_bytes(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", compress_level=9, **options)
    return out.getvalue()


def png_chunks(data):
    """Returns [(type, payload)] after checking signature, CRCs and that IEND
    is the last byte."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks = []
    pos = 8

    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        payload = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + payload), "bad CRC in " + kind.decode()
        chunks.append((kind.decode(), payload))
        pos += 12 + length

    assert pos == len(data) and chunks[-1][0] == "IEND", "trailing bytes"
    return chunks


def check_png(data, width, height, colour_type, allowed_chunks):
    chunks = png_chunks(data)
    w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (w, h, depth, ctype, interlace) == (width, height, 8, colour_type, 0), chunks[0]
    unexpected = {kind for kind, _ in chunks} - set(allowed_chunks)
    assert not unexpected, "unexpected chunks " + str(unexpected)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)

    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------
# The maker's mark: a stylised K inside a ring

def paint_mark(draw, size, ring_radius, ring_width, mark_scale=1.0):
    """Draws a ring and a K(a stem and a detached chevron) centred in a
    size x size box, in white(255) on whatever is there."""
    centre = size / 2.0

    def p(x, y):
        # mark coordinates are in a unit box, scaled about its centre
        return (centre + (x - 0.5) * mark_scale * size,
                centre + (y - 0.5) * mark_scale * size)

    outer = ring_radius * size
    draw.ellipse((centre - outer, centre - outer, centre + outer, centre + outer),
                  outline=255, width=max(1, round(ring_width * size)))

    stem = [p(0.32, 0.30), p(0.41, 0.30), p(0.41, 0.70), p(0.32, 0.70)]
    chevron = [p(0.57, 0.30), p(0.68, 0.30), p(0.545, 0.50),
               p(0.68, 0.70), p(0.57, 0.70), p(0.435, 0.50)]
    draw.polygon(stem, fill=255)
    draw.polygon(chevron, fill=255)


def logo_tile(size):
    """White mark on a black square, drawn bolder when small so it survives
    at favicon sizes."""
    if size <= 16:
        ring_radius, ring_width, mark_scale = 0.47, 0.09, 1.25
    elif size <= 48:
        ring_radius, ring_width, mark_scale = 0.46, 0.065, 1.15
    else:
        ring_radius, ring_width, mark_scale = 0.44, 0.045, 1.05

    mask = render_mask(size, size, lambda img, draw, s:
                        paint_mark(draw, size * s, ring_radius, ring_width, mark_scale),
                        supersample=8 if size <= 48 else SUPERSAMPLE)
    return ink_on_tile(mask, WHITE, TILE_COLOUR)


def big_logo():
    size = 3000
    # 2400 px across with a 90 px line, leaving a 300 px margin
    mask = render_mask(size, size, lambda img, draw, s:
                        paint_mark(draw, size * s, 0.4, 0.03), supersample=2)
    return ink_on_transparent(mask, WHITE)


# ---------------------------------------------------------------------------
# Settings cog: an outline, kept as an 8-bit palette with per-entry alpha

def cog_outline(points_count=12):
    size = 512
    teeth = 10
    root, tip = 178.0, 236.0
    centre = size / 2.0

    def cog_path(s):
        points = []
        period = 2 * math.pi / teeth
        # fractions of a tooth period: root arc, flank up, tip arc, flank down
        segments = [(0.00, 0.30, root, root), (0.30, 0.42, root, tip),
                    (0.42, 0.78, tip, tip), (0.78, 0.90, tip, root),
                    (0.90, 1.00, root, root)]

        for tooth in range(teeth):
            for start, end, r0, r1 in segments:
                for i in range(points_count):
                    t = i / points_count
                    a = (tooth + start + (end - start) * t) * period
                    r = r0 + (r1 - r0) * t
                    points.append(((centre + r * math.sin(a)) * s,
                                    (centre - r * math.cos(a)) * s))

        return points

    def paint(img, draw, s):
        stroke = round(14 * s)
        path = cog_path(s)
        closed = path + path[:1]
        draw.line(closed, fill=255, width=stroke)

        # round joins, drawn by hand: Pillow's curved joints leave notches
        # where many short segments meet
        for x, y in path:
            draw.ellipse((x - stroke / 2, y - stroke / 2, x + stroke / 2, y + stroke / 2), fill=255)
        hole = 72 * s
        c = centre * s
        draw.ellipse((c - hole - stroke / 2, c - hole - stroke / 2,
                       c + hole + stroke / 2, c + hole + stroke / 2),
                      outline=255, width=stroke)

    mask = render_mask(size, size, paint)

    # Palette entry n is black with alpha n, so the outline keeps its
    # antialiasing even though the file is a palette image.
    palette_image = Image.frombytes("P", mask.size, mask.tobytes())
    palette_image.putpalette(bytes(3 * 256))
    return png_bytes(palette_image, bits=8, transparency=bytes(range(256)))


# ---------------------------------------------------------------------------
# Lettering on a ring, which the program spins about the picture's centre

def install_ring():
    width, height = 500, 350
    radius = 124.0  # the lettering's centre line is ~248 px across
    word = "INSTALL"
    repeats = 5
    s = SUPERSAMPLE

    probe = ImageFont.truetype(LETTERING_FONT, 100)
    advance_at_100 = probe.getlength(word)
    # size the type so the repeats close up exactly around the circle
    font_size = 2 * math.pi * radius / (repeats * advance_at_100 / 100.0)
    font = ImageFont.truetype(LETTERING_FONT, round(font_size * s))
    _, cap_top, _, cap_bottom = font.getbbox("I", anchor="ls")
    cap_middle = (cap_top + cap_bottom) / 2.0  # relative to the baseline

    text = word * repeats
    advances = [font.getlength(ch) for ch in text]
    scale_to_circle = 2 * math.pi * radius * s / sum(advances)

    canvas = Image.new("L", (width * s, height * s), 0)
    cx, cy = width * s / 2.0, height * s / 2.0
    along = 0.0

    for ch, advance in zip(text, advances):
        middle = (along + advance / 2.0) * scale_to_circle
        along += advance
        angle = middle / (radius * s)  # clockwise from twelve o'clock

        box = round(font_size * s * 1.6)
        glyph = Image.new("L", (box, box), 0)
        ImageDraw.Draw(glyph).text((box / 2.0, box / 2.0 - cap_middle), ch,
                                     font=font, fill=255, anchor="ms")
        glyph = glyph.rotate(-math.degrees(angle), resample=Image.BICUBIC)

        x = cx + radius * s * math.sin(angle) - box / 2.0
        y = cy - radius * s * math.cos(angle) - box / 2.0
        layer = Image.new("L", canvas.size, 0)
        layer.paste(glyph, (round(x), round(y)))
        canvas = ImageChops.lighter(canvas, layer)

    mask = canvas.resize((width, height), Image.BOX)
    return ink_on_transparent(mask, WHITE)


# ---------------------------------------------------------------------------
# Sound button: a loudspeaker and its waves inside a ring

def sound_button():
    size = 512

    def paint(img, draw, s):
        def b(*coords):
            return [c * s for c in coords]

        ring = 26
        draw.ellipse(b(6, 6, 506, 506), outline=255, width=round(ring * s))
        draw.rectangle(b(122, 206, 182, 306), fill=255)
        draw.polygon([(x * s, y * s) for x, y in
                       [(176, 206), (262, 132), (262, 380), (176, 306)]], fill=255)

        for radius in (52, 98, 144):
            cx, cy = 262, 256
            draw.arc(b(cx - radius, cy - radius, cx + radius, cy + radius),
                      start=-50, end=50, fill=255, width=round(24 * s))

    mask = render_mask(size, size, paint)
    return ink_on_transparent(mask, BLACK)


# ---------------------------------------------------------------------------
# The program icon, written by hand so the layout is exact

def dib_entry(image):
    size = image.width
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    pixels = image.load()

    for y in reversed(range(size)):
        row = bytearray()
        bits = bytearray(mask_stride)

        for x in range(size):
            r, g, b, a = pixels[x, y]
            row += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)

        rows.append(bytes(row))
        mask_rows.append(bytes(bits))

    return header + b"".join(rows) + b"".join(mask_rows)


def program_icon():
    entries = [(16, dib_entry(logo_tile(16))),
               (32, dib_entry(logo_tile(32))),
               (48, dib_entry(logo_tile(48))),
               (256, png_bytes(logo_tile(256)))]

    expected_sizes = {16: 1128, 32: 4264, 48: 9640}
    for size, data in entries:
        if size in expected_sizes:
            assert len(data) == expected_sizes[size], (size, len(data))

    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    blobs = b""

    for size, data in entries:
        side = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data

    return directory + blobs


# ---------------------------------------------------------------------------

def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pictures.py RESOURCES_DIR ICON_PATH")

    resources, icon_path = sys.argv[1], sys.argv[2]
    rgba_only = ("IHDR", "IDAT", "IEND")

    outputs = [
        ("settings cog.png", cog_outline(), 512, 512, 3, ("IHDR", "PLTE", "tRNS", "IDAT", "IEND")),
        ("installskinner.png", png_bytes(install_ring()), 500, 350, 6, rgba_only),
        ("korvanefavi - 48x48.ico", png_bytes(logo_tile(48)), 48, 48, 6, rgba_only),
        ("favicon-16x16.png", png_bytes(logo_tile(16)), 16, 16, 6, rgba_only),
        ("android-chrome-512x512.png", png_bytes(logo_tile(512)), 512, 512, 6, rgba_only),
        ("sound-button-png.png", png_bytes(sound_button()), 512, 512, 6, rgba_only),
        ("KORVANE LOGOS 2022 - ARIAL CIRCLE White R.png", png_bytes(big_logo()), 3000, 3000, 6, rgba_only),
    ]

    for name, data, width, height, colour_type, allowed in outputs:
        check_png(data, width, height, colour_type, allowed)
        write(os.path.join(resources, name), data)

    write(icon_path, program_icon())


if __name__ == "__main__":
    main()
