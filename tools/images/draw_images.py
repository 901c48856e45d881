#!/usr/bin/python3
"""Draws the editor's compiled-in images into Source/Editor/Resources.

quarn_logo.png     1352 x 128 RGBA: the product name in the bundled fonts,
                   dark on transparent; the editor shows it at a quarter size
plus_button.png    32 x 32 RGBA: a plus on a dark square with a 2-pixel light frame
x_button.png       32 x 32 RGBA: a cross on the same square
spectrum_grid.png  32 x 32 RGBA: placeholder texture of the spectrum grid
                   (black with faint grey lines; replaced by the drawn grid
                   before the first frame is shown)

Run after tools/fonts/fetch_fonts.sh, which puts the fonts in place.
Needs python3-pil.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "Source", "Editor", "Resources")

DARK = (29, 52, 102, 255)       # the skin's gain_editors background, ff1d3466
LIGHT = (220, 225, 229, 255)    # the skin's slider outline, ffdce1e5
INK = (24, 30, 44, 255)
ACCENT = (45, 69, 135, 255)     # the skin's background colour


def save(image, name):
    image.save(os.path.join(OUT, name), optimize=True)


def logo():
    width, height = 1352, 128
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    first = ImageFont.truetype(os.path.join(OUT, "aileron-heavy.otf"), 96)
    second = ImageFont.truetype(os.path.join(OUT, "Quicksand-Regular.ttf"), 100)
    # Both words share one baseline, a little below the middle.
    baseline = 98
    x = 0
    draw.text((x, baseline), "Korvanthe", font=first, fill=INK, anchor="ls")
    x += draw.textlength("Korvanthe", font=first) + 28
    draw.text((x, baseline), "Quarn", font=second, fill=ACCENT, anchor="ls")
    save(image, "quarn_logo.png")


def framed_square():
    image = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rectangle((0, 0, 31, 31), fill=LIGHT)
    draw.rectangle((2, 2, 29, 29), fill=DARK)
    return image, draw


def plus_button():
    image, draw = framed_square()
    draw.rectangle((15, 8, 16, 23), fill=LIGHT)
    draw.rectangle((8, 15, 23, 16), fill=LIGHT)
    save(image, "plus_button.png")


def x_button():
    image, draw = framed_square()
    draw.line((9, 9, 22, 22), fill=LIGHT, width=2)
    draw.line((9, 22, 22, 9), fill=LIGHT, width=2)
    save(image, "x_button.png")


def spectrum_grid():
    image = Image.new("RGBA", (32, 32), (0, 0, 0, 255))
    draw = ImageDraw.Draw(image)
    grey = (25, 25, 25, 255)
    for i in range(0, 32, 8):
        draw.line((i, 0, i, 31), fill=grey)
        draw.line((0, i, 31, i), fill=grey)
    save(image, "spectrum_grid.png")


if __name__ == "__main__":
    logo()
    plus_button()
    x_button()
    spectrum_grid()
