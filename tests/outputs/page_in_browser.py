"""The page opened in a real browser: headless Chromium renders it to a PNG,
and the chart holds one bar per month with a cost, in the months' order, of
the sign and the relative height that the JSON document gives; the page
refers to nothing outside itself and nothing failed to load. Where Chromium
cannot be had, one line says so and the test is left out (exit 77).

    python3 page_in_browser.py TVXCOST SOURCE_DIR [KEEP_DIR]

KEEP_DIR, when given, keeps the screenshots there.
"""
import decimal
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installations  # noqa: E402

SKIP = 77
UP = (0x1F, 0x6F, 0xC5)    # the bar of a month that cost something
DOWN = (0xC0, 0x39, 0x2B)  # of a month whose refunds weigh more


def browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and kind in (2, 6) and interlace == 0, (depth, kind, interlace)
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
    bpp = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        filt, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 255
            elif filt == 2:
                line[i] = (line[i] + b) & 255
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def bars(width, rows):
    """The bars from left to right: (sign, height in pixels), a bar being a
    run of columns that hold the one bar colour."""
    found, current = [], None
    for x in range(width):
        up = sum(1 for row in rows if row[x] == UP)
        down = sum(1 for row in rows if row[x] == DOWN)
        kind = 1 if up and not down else -1 if down and not up else 0
        assert up == 0 or down == 0, "column %d holds both colours" % x
        height = up or down
        if current and current[0] == kind and kind != 0:
            current[1] = max(current[1], height)
            continue
        if current and current[0] != 0:
            found.append(tuple(current))
        current = [kind, height]
    if current and current[0] != 0:
        found.append(tuple(current))
    return found


def check(program, chromium, source_dir, which, keep):
    top, args, env = installations.make(source_dir, which)
    try:
        installations.run(program, top, args + ["--html=costs.html", "--json=costs.json"], env)
        with open(os.path.join(top, "costs.html"), encoding="utf-8") as f:
            page = f.read()
        # Nothing from elsewhere: no address, no source, no link, no import.
        for pattern in (r"https?:", r"\bsrc\s*=", r"\bhref\s*=", r"@import", r"url\(", r"<script",
                        r"<link", r"<img", r"<iframe", r"<object"):
            assert not re.search(pattern, page, re.I), "the page has %s" % pattern
        with open(os.path.join(top, "costs.json"), encoding="utf-8") as f:
            doc = json.load(f, parse_float=decimal.Decimal)
        months = [m["cost"] for m in doc["summary"]["by_month"] if m["cost"] != 0]

        shot = os.path.join(top, "page.png")
        profile = tempfile.mkdtemp(prefix="tvxchromium.")
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile, "--screenshot=" + shot,
                   "--window-size=1280,1600"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        command.append("file://" + os.path.join(top, "costs.html"))
        try:
            result = subprocess.run(command, capture_output=True, timeout=120)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        errors = result.stderr.decode(errors="replace")
        assert result.returncode == 0 and os.path.exists(shot), errors
        for failed in ("net::ERR", "Failed to load", "ERR_FILE_NOT_FOUND", "Not allowed to load"):
            assert failed not in errors, "Chromium: %s" % failed
        if keep:
            shutil.copy(shot, os.path.join(keep, which + ".png"))

        width, height, rows = read_png(shot)
        assert (width, height) == (1280, 1600), (width, height)
        shown = bars(width, rows)
        assert len(shown) == len(months), "%d bars for %d months with a cost" % (len(shown), len(months))
        # One scale for all: the tallest bar against the largest amount.
        tallest = max(range(len(months)), key=lambda i: abs(months[i]))
        scale = decimal.Decimal(shown[tallest][1]) / abs(months[tallest])
        for (sign, pixels), cost in zip(shown, months):
            assert sign == (1 if cost > 0 else -1), (sign, cost)
            assert abs(pixels - abs(cost) * scale) <= decimal.Decimal("1.5"), (pixels, cost, scale)
        print("%s: %d bars, in the months' order, of their signs and heights (tallest %d px)" %
              (which, len(shown), shown[tallest][1]))
    finally:
        shutil.rmtree(top)


def main():
    program, source_dir = sys.argv[1], sys.argv[2]
    keep = sys.argv[3] if len(sys.argv) > 3 else None
    chromium = browser()
    if chromium is None:
        print("Chromium is not installed (scripts/deps.sh installs it as root): the page is not "
              "opened in a browser")
        sys.exit(SKIP)
    for which in ("sample", "generated"):
        check(program, chromium, source_dir, which, keep)


if __name__ == "__main__":
    main()
