"""Words on the screen by OCR, for what the accessibility tree does not hold (the icon's tip,
menus): a screenshot region, made grey and three times larger, read by tesseract."""
import csv
import io
import subprocess
from dataclasses import dataclass

SCALE = 3


@dataclass
class Word:
    text: str
    x: int  # screen coordinates of the word's box
    y: int
    width: int
    height: int
    confidence: float

    @property
    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)


# Greyed-out text (a disabled menu item) is too faint for tesseract on a light background; a
# second reading with everything darker than the background turned black finds it.
READINGS = ([], ["-threshold", "85%"])


def read_words(screenshot, rect):
    """The words tesseract finds in rect (x, y, width, height) of the screenshot file."""
    words = []
    for extra in READINGS:
        for word in _read(screenshot, rect, extra):
            if not any(_same_place(word, known) for known in words):
                words.append(word)
    return sorted(words, key=lambda w: (w.y // 8, w.x))


def _same_place(a, b):
    return abs(a.x - b.x) <= 3 and abs(a.y - b.y) <= 3


def _read(screenshot, rect, extra):
    x, y, width, height = rect
    grey = subprocess.run(
        ["/usr/bin/convert", screenshot, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
         "-colorspace", "Gray", *extra, "-resize", f"{SCALE * 100}%", "png:-"],
        check=True, capture_output=True, timeout=30).stdout
    tsv = subprocess.run(["tesseract", "-", "-", "--psm", "6", "tsv"], input=grey, check=True,
                         capture_output=True, timeout=60).stdout.decode()
    words = []
    for row in csv.DictReader(io.StringIO(tsv), delimiter="\t", quoting=csv.QUOTE_NONE):
        text = (row.get("text") or "").strip()
        if not text:
            continue
        words.append(Word(text=text,
                          x=x + int(row["left"]) // SCALE, y=y + int(row["top"]) // SCALE,
                          width=int(row["width"]) // SCALE, height=int(row["height"]) // SCALE,
                          confidence=float(row["conf"])))
    return words


def find_word(words, wanted):
    """The first word that reads as `wanted`, ignoring case and stray punctuation around it."""
    wanted = wanted.lower()
    for word in words:
        if word.text.lower().strip(".,:;!|'\"()[]{}") == wanted:
            return word
    return None


def ink_darkness(screenshot, word):
    """How dark the darkest pixel of the word's box is, 0 (white) to 1 (black): greyed-out
    text never gets near black."""
    out = subprocess.run(
        ["/usr/bin/convert", screenshot, "-crop", f"{word.width}x{word.height}+{word.x}+{word.y}",
         "+repage", "-colorspace", "Gray", "-format", "%[fx:1-minima]", "info:"],
        check=True, capture_output=True, text=True, timeout=30).stdout
    return float(out)
