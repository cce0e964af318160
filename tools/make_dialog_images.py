#!/usr/bin/env python3
"""Draws the pictures of the conversion dialog and writes them as XPM files.

The build embeds the XPM files (they are C source); this script is only run by
hand when a picture changes, and its output is committed beside it:

    python3 tools/make_dialog_images.py

Pictures:
  card_to_workbook.xpm  200 x 60  card archive -> arrow -> workbook
  workbook_to_card.xpm  200 x 60  workbook -> arrow -> card archive
  app_icon.xpm           32 x 32  the program's icon: a waypoint flag on a chart
"""

import os

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "NonPortable",
                       "Platforms", "Ostrivex", "Fltk", "images")

# One character per colour.
PALETTE = {
    ".": "None",  # transparent: the button face shows through
    "k": "#000000",
    "w": "#FFFFFF",
    "g": "#808080",  # card body shadow
    "c": "#3A5F8F",  # card body
    "l": "#6F93C4",  # card label
    "y": "#E0B000",  # contacts
    "s": "#1E7B34",  # sheet header
    "t": "#C8E6C9",  # sheet grid line
    "r": "#B22222",  # arrow and flag
    "b": "#2C5AA0",  # sea
    "n": "#F2E6B8",  # land
}

# 5 x 7 letters for the captions under the pictures.
FONT = {
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
}


class Canvas:
    def __init__(self, width, height, fill="."):
        self.width = width
        self.height = height
        self.px = [[fill] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle x0 <= x < x1, y0 <= y < y1."""
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0 + 1, colour)
        self.rect(x0, y1 - 1, x1, y1, colour)
        self.rect(x0, y0, x0 + 1, y1, colour)
        self.rect(x1 - 1, y0, x1, y1, colour)

    def text(self, x, y, text, colour):
        for ch in text:
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + gx, y + gy, x + gx + 1, y + gy + 1, colour)
            x += 6

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        lines = ["/* XPM */", "static const char* %s[] = {" % name,
                 '"%d %d %d 1",' % (self.width, self.height, len(used))]
        lines += ['"%s c %s",' % (c, PALETTE[c]) for c in used]
        lines += ['"%s",' % "".join(row) for row in self.px]
        lines[-1] = lines[-1].rstrip(",")
        lines.append("};")
        return "\n".join(lines) + "\n"


def draw_card(cv, x, y):
    """A flash card 44 x 40 with its contacts and label, top left at x, y."""
    cv.rect(x + 2, y + 2, x + 46, y + 42, "g")
    cv.rect(x, y, x + 44, y + 40, "c")
    # Cut corner.
    for i in range(8):
        cv.rect(x + 37 + i, y + i, x + 44, y + i + 1, ".")
    cv.rect(x + 6, y + 8, x + 38, y + 24, "l")
    for i in range(7):
        cv.rect(x + 4 + i * 5, y + 32, x + 7 + i * 5, y + 38, "y")
    cv.frame(x, y, x + 44, y + 40, "k")


def draw_sheet(cv, x, y):
    """A workbook page 44 x 40 with its header row and grid."""
    cv.rect(x + 2, y + 2, x + 46, y + 42, "g")
    cv.rect(x, y, x + 44, y + 40, "w")
    cv.rect(x, y, x + 44, y + 7, "s")
    for gy in range(y + 13, y + 40, 6):
        cv.rect(x + 1, gy, x + 43, gy + 1, "t")
    for gx in range(x + 11, x + 44, 11):
        cv.rect(gx, y + 7, gx + 1, y + 39, "t")
    cv.frame(x, y, x + 44, y + 40, "k")


def draw_arrow(cv, x, y):
    """A right-pointing arrow 40 wide, its shaft centred on y."""
    cv.rect(x, y - 3, x + 26, y + 4, "r")
    for i in range(12):
        cv.rect(x + 26 + i, y - 11 + i, x + 27 + i, y + 12 - i, "r")


def conversion_picture(left, right, left_caption, right_caption):
    cv = Canvas(200, 60)
    draw = {"card": draw_card, "sheet": draw_sheet}
    draw[left](cv, 22, 4)
    draw_arrow(cv, 80, 24)
    draw[right](cv, 134, 4)
    cv.text(22 + 22 - 3 * len(left_caption), 50, left_caption, "k")
    cv.text(134 + 22 - 3 * len(right_caption), 50, right_caption, "k")
    return cv


def icon():
    cv = Canvas(32, 32, "b")
    # An island on the chart.
    for y, (x0, x1) in enumerate([(6, 14), (4, 18), (3, 21), (3, 22), (4, 23), (5, 22),
                                  (6, 20), (8, 18), (10, 15)]):
        cv.rect(x0, 17 + y, x1, 18 + y, "n")
    # The waypoint flag on its pole.
    cv.rect(15, 4, 17, 25, "k")
    for i in range(9):
        cv.rect(17, 4 + i, 29 - i, 5 + i, "r")
    cv.rect(12, 24, 20, 26, "k")
    cv.frame(0, 0, 32, 32, "k")
    return cv


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    pictures = {
        "card_to_workbook": conversion_picture("card", "sheet", "FSH", "XLS"),
        "workbook_to_card": conversion_picture("sheet", "card", "XLS", "FSH"),
        "app_icon": icon(),
    }
    for name, cv in pictures.items():
        path = os.path.join(OUT_DIR, name + ".xpm")
        with open(path, "w", encoding="ascii") as out:
            out.write(cv.xpm(name + "_xpm"))
        print("wrote", os.path.relpath(path))


if __name__ == "__main__":
    main()
