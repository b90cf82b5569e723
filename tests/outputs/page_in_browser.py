"""The page opened in a real browser and printed: headless Chromium, driven
over its DevTools protocol, lays it out at the widths of a phone, a tablet
and two desktops, and what it measures in the page's own boxes must hold:

- no sideways scroll and no table drawn over another, at 360 to 1920 px;
- the chart's text no smaller than 7 px, inside the chart and apart;
- the heads of every table over their cells;
- the chart's bars those of the JSON document, in order, of their signs and
  their relative heights; one month far above the others cut off with its
  value written, so that the others stay tall (two such months side by
  side, one far below, too); the part below zero no
  larger than its share; a stray call years away folded out, so that the
  other months keep their widths; a run without calls saying so;
- every table adding up to the totals, the table by net cut to the most
  costly; the headings naming the span of the calls and the range asked;
- the calls whose date was checked listed as the console named them;
- a system's name under its node inside its cell, a name of one word of
  100 letters too, which leaves the tables' text as large as ordinary
  names do at 360, 800 and 1200 px;
- printed on A4 and on Letter (read back with pdftotext): no page left
  mostly empty or ending with a heading, no page at the end that holds no
  more than the footer (which is not printed: the browser would rather put
  it alone on a page of its own than with the table it follows), each
  table's total once.

The page refers to nothing outside itself and nothing fails to load. Where
Chromium or pdftotext cannot be had, one line says so and the test is left
out (exit 77).

    python3 page_in_browser.py TVXCOST SOURCE_DIR [KEEP_DIR]

KEEP_DIR, when given, keeps each page, its screenshots and its PDFs there.
"""
import decimal
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import installations  # noqa: E402

SKIP = 77
D = decimal.Decimal
WIDTHS = (360, 800, 1200, 1920)
PAPERS = {"A4": (8.27, 11.69), "Letter": (8.5, 11.0)}

# What the page shows, as the boxes of its elements in CSS pixels.
MEASURE = r"""(() => {
  const box = e => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; };
  const shown = e => { for (let p = e; p && p.nodeType === 1; p = p.parentElement) {
      if (getComputedStyle(p).display === 'none') return false; } return e.getClientRects().length > 0; };
  const texts = root => { const out = []; const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode()); ) {
      if (!n.textContent.trim() || !shown(n.parentElement)) continue;
      const range = document.createRange(); range.selectNodeContents(n);
      const b = range.getBoundingClientRect();
      if (b.width === 0) continue;
      out.push({text: n.textContent.trim(), box: [b.left, b.top, b.right, b.bottom],
                size: parseFloat(getComputedStyle(n.parentElement).fontSize),
                align: getComputedStyle(n.parentElement).textAlign});
    } return out; };
  const root = document.documentElement;
  const m = {inner: innerWidth, client: root.clientWidth, scroll: root.scrollWidth,
             bodyScroll: document.body.scrollWidth, text: document.body.innerText,
             h1: (document.querySelector('h1') || {}).textContent,
             h2: [...document.querySelectorAll('h2')].map(h => h.textContent),
             tables: [...document.querySelectorAll('table')].map(t => ({cls: t.className, box: box(t),
                 size: parseFloat(getComputedStyle(t).fontSize)})),
             systems: [...document.querySelectorAll('td span.system')].filter(shown).map(s => ({
                 text: texts(s).map(t => t.box), cell: box(s.closest('td'))}))};
  const figure = document.querySelector('figure.chart');
  if (figure) {
    const svg = figure.querySelector('svg');
    m.figure = box(figure); m.plot = box(svg);
    m.chartTexts = texts(figure).filter(t => !t.text.startsWith('\n'));
    m.svgTexts = svg.querySelectorAll('text').length;
    m.bars = [...svg.querySelectorAll('rect.up, rect.down')].map(r => ({
      up: r.classList.contains('up'), cut: r.classList.contains('cut'), box: box(r),
      title: r.querySelector('title').textContent}));
    m.zero = box(svg.querySelector('line.zero'));
    m.folds = [...svg.querySelectorAll('rect.fold')].map(box);
  }
  // Each head's text and the texts of its column's cells.
  m.misaligned = [];
  for (const t of document.querySelectorAll('table')) {
    if (!t.tHead) continue;
    const head = [...t.tHead.rows[0].cells];
    for (const row of t.querySelectorAll('tbody tr, tfoot tr')) {
      if (row.cells.length !== head.length) continue;
      head.forEach((th, i) => {
        const a = texts(th)[0], b = texts(row.cells[i])[0];
        if (!a || !b) return;
        const side = b.align === 'right' || b.align === 'end' ? 2 : 0;
        const alignOf = x => (x === 'right' || x === 'end') ? 'right' : 'left';
        if (alignOf(a.align) !== alignOf(b.align) || Math.abs(a.box[side] - b.box[side]) > 1.5)
          m.misaligned.push([t.className, a.text, b.text, a.box[side], b.box[side]]);
      });
    }
  }
  m.sums = [...document.querySelectorAll('table.sums')].map(t => ({
    title: t.closest('section').querySelector('h2').textContent,
    body: [...t.tBodies[0].rows].map(r => [...r.cells].map(c => c.textContent)),
    rest: [...t.tBodies[0].rows].map(r => r.className === 'rest'),
    foot: [...t.tFoot.rows[0].cells].map(c => c.textContent)}));
  const checked = document.querySelector('table.checked');
  m.checked = checked ? [...checked.querySelectorAll('tbody tr')].filter(r => r.cells.length === 4)
      .map(r => [...r.cells].map(c => c.textContent)) : [];
  return JSON.stringify(m);
})()"""


def check(condition, *what):
    if not condition:
        raise AssertionError(" ".join(str(w) for w in what))


def overlap(a, b, slack=0.5):
    return (a[0] < b[2] - slack and b[0] < a[2] - slack and
            a[1] < b[3] - slack and b[1] < a[3] - slack)


def inside(inner, outer, slack=0.5):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and
            inner[2] <= outer[2] + slack and inner[3] <= outer[3] + slack)


# ---- The installations ------------------------------------------------------

CONFIG = "CostLogFile C:\\NET\\COST$T.LOG\r\n"


def month_calls(rng, year, month, cost, calls=4, **sizes):
    """Call lines of one month whose costs add up to cost (hundredths)."""
    lines = []
    left = cost
    for i in range(calls):
        share = left if i == calls - 1 else cost // calls
        left -= share
        lines.append("%02d.%02d.%02d %02d:%02d:%02d 2:%d/%d %d %d %d %d 1" % (
            1 + i * 6, month, year % 100, 8 + i, rng.randrange(60), rng.randrange(60),
            240 + rng.randrange(5), 1 + rng.randrange(300), sizes.get("minutes", 3), share,
            sizes.get("kb_in", 100 + rng.randrange(900)), sizes.get("kb_out", rng.randrange(300))))
    return lines


def months_of(first_year, count):
    return [(first_year + k // 12, 1 + k % 12) for k in range(count)]


def made(lines, args=(), env=None):
    top = tempfile.mkdtemp(prefix="tvxpage.")
    os.makedirs(os.path.join(top, "c", "tarvex"))
    os.makedirs(os.path.join(top, "c", "net"))
    with open(os.path.join(top, "c", "tarvex", "TARVEX.CFG"), "w", newline="") as f:
        f.write(CONFIG)
    with open(os.path.join(top, "c", "net", "COST1.LOG"), "w", newline="") as f:
        f.write("Tarvex CostLog of Task 1 - Date Time Address Min Cost KbIn KbOut Flag\r\n")
        f.write("".join(line + "\r\n" for line in lines))
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                   "TVXCOST_DRIVES": "C=" + os.path.join(top, "c"), "TVX": "C:\\TARVEX",
                   "TASK": "1"}
    environment.update(env or {})
    return top, list(args), environment


def two_years(seed, odd_month, odd_cost, least, spread):
    """The months of 1996 and 1997, each of least to least + spread but one."""
    rng = random.Random(seed)
    lines = []
    for year, month in months_of(1996, 24):
        cost = odd_cost if (year, month) == odd_month else least + rng.randrange(spread)
        lines += month_calls(rng, year, month, cost)
    return lines


def outlier():
    """Two years of months of about 10.00, and one of 2508.00."""
    return made(two_years(1, (1996, 9), 250800, 700, 600))


def refund():
    """Two years of months of about 300.00, and a refund month of -80.00."""
    return made(two_years(2, (1997, 3), -8000, 27000, 6000))


def outliers():
    """Three years of months of about 10.00, two months side by side far
    above them and a refund month far below."""
    rng = random.Random(5)
    odd = {(1996, 5): 250800, (1996, 6): 190000, (1997, 2): -300000}
    lines = []
    for year, month in months_of(1995, 36):
        lines += month_calls(rng, year, month, odd.get((year, month), 700 + rng.randrange(600)))
    return made(lines)


def stray():
    """The months of 1994 and 1995, and one call of 2014."""
    rng = random.Random(3)
    lines = []
    for year, month in months_of(1994, 24):
        lines += month_calls(rng, year, month, 1000 + rng.randrange(1000))
    lines += month_calls(rng, 2014, 6, 450, calls=1)
    return made(lines)


def large():
    """Three years of months whose sums have seven and eight figures, calls
    to 600 nets, and a few lines whose dates read back otherwise."""
    rng = random.Random(4)
    lines = []
    for year, month in months_of(2001, 36):
        for i in range(70):
            zone = 1 + rng.randrange(4)
            lines.append("%02d.%02d.%02d %02d:%02d:%02d %d:%d/%d %d %d %d %d 1" % (
                1 + i % 28, month, year % 100, i % 24, rng.randrange(60), rng.randrange(60),
                zone, 100 + rng.randrange(600), 1 + rng.randrange(32000), 20000 + rng.randrange(40000),
                100000 + rng.randrange(1400000), 500000 + rng.randrange(900000),
                200000 + rng.randrange(400000)))
        if month == 5:
            # Before the range asked for: checked, listed and not taken.
            lines.append("1.5.99 10:00:%02d 2:240/1 3 100 10 10 1" % (year % 60))
    lines += ["29.02.38 10:%02d:00 2:2454/101.3 3 100 10 10 1" % m for m in range(60)]
    return made(lines, args=["-DF01.01.1970", "-DT01.01.2004"])


def empty():
    """The refund months, asked for a range that holds none of them."""
    top, _, env = refund()
    return top, ["-DF01.01.2030", "-DT01.01.2031"], env


LONG_NAME = "Lighthouse" * 10


def named(long_name=False):
    """A year of calls to six nodes and a nodelist that names them; with
    long_name the most costly one's system is one word of 100 letters."""
    rng = random.Random(6)
    lines = []
    for year, month in months_of(1996, 12):
        for node in range(1, 7):
            lines.append("%02d.%02d.%02d 10:%02d:%02d 2:240/%d 3 %d 100 10 1" % (
                1 + node, month, year % 100, rng.randrange(60), rng.randrange(60), node,
                100 * node + rng.randrange(100)))
    top, args, env = made(lines, args=["--nodelist=list.txt"])
    names = ["Quay_Street", "Harbour_Light_Point", "Old_Mill", "Tidepool", "Lantern_Quay",
             "The_Net_Cellar"]
    if long_name:
        names[5] = LONG_NAME
    with open(os.path.join(top, "list.txt"), "w", newline="") as f:
        f.write(";A made-up nodelist\r\nZone,2,Zone_Two,Europe,Ann_Example,-,9600\r\n"
                "Host,240,Lantern_Net,Uferstadt,Hal_Example,-,9600\r\n")
        f.write("".join(",%d,%s,Uferstadt,Sysop_%d,-,9600\r\n" % (i + 1, name, i + 1)
                        for i, name in enumerate(names)))
    return top, args, env


def sample():
    return installations.make(os.environ["TVX_SOURCE_DIR"], "sample")


def generated():
    return installations.make(os.environ["TVX_SOURCE_DIR"], "generated")


CASES = {"sample": sample, "generated": generated, "outlier": outlier, "outliers": outliers,
         "refund": refund, "stray": stray, "large": large, "empty": empty,
         "names": named, "longname": lambda: named(long_name=True)}
# A case whose tables' text must be as large as its twin's at these widths.
SAME_SIZE = {"longname": ("names", (360, 800, 1200))}
PRINTED = ("sample", "generated", "large", "empty")


# ---- What the page must show --------------------------------------------------

def check_layout(which, width, m):
    where = "%s at %d px:" % (which, width)
    check(m["scroll"] <= m["client"] and m["client"] <= width and m["bodyScroll"] <= m["client"],
          where, "the page is %d px wide in a window of %d" % (m["scroll"], m["client"]))
    tables = m["tables"]
    for t in tables:
        check(t["box"][0] >= -0.5 and t["box"][2] <= m["client"] + 0.5, where, "a table",
              t["cls"], "reaches outside the window:", t["box"])
    for i in range(len(tables)):
        for j in range(i + 1, len(tables)):
            check(not overlap(tables[i]["box"], tables[j]["box"]), where, "tables",
                  tables[i]["cls"], tables[j]["cls"], "drawn over each other:",
                  tables[i]["box"], tables[j]["box"])
    check(not m["misaligned"], where, "heads not over their cells:", m["misaligned"][:5])
    for system in m["systems"]:
        for text in system["text"]:
            check(inside(text, system["cell"], slack=1), where, "a system's name reaches out of",
                  "its cell:", text, system["cell"])
    if "figure" not in m:
        return
    check(m["svgTexts"] == 0, where, "the chart has text drawn into its picture")
    texts = m["chartTexts"]
    check(texts, where, "the chart shows no text")
    for t in texts:
        check(t["size"] >= 7, where, "chart text %r of %.1f px" % (t["text"], t["size"]))
        check(inside(t["box"], m["figure"]), where, "chart text %r outside the chart:" % t["text"],
              t["box"], m["figure"])
    for i in range(len(texts)):
        for j in range(i + 1, len(texts)):
            check(not overlap(texts[i]["box"], texts[j]["box"]), where, "chart texts",
                  texts[i]["text"], texts[j]["text"], "drawn over each other")


def check_bars(which, m, doc):
    """The bars against the JSON document's months."""
    months = [(x["month"], D(str(x["cost"]))) for x in doc["summary"]["by_month"] if x["cost"] != 0]
    bars = m["bars"]
    check(len(bars) == len(months), which, "%d bars for %d months with a cost" % (len(bars), len(months)))
    plot_height = m["plot"][3] - m["plot"][1]
    uncut = [(bar, cost) for bar, (key, cost) in zip(bars, months) if not bar["cut"]]
    for bar, (key, cost) in zip(bars, months):
        check(bar["title"].startswith(key + ": "), which, "bar", bar["title"], "for", key)
        check(bar["up"] == (cost > 0), which, "the bar of", key, "has the wrong sign")
    check(uncut, which, "every bar is cut")
    tallest = max(uncut, key=lambda x: abs(x[1]))
    scale = D(tallest[0]["box"][3] - tallest[0]["box"][1]) / abs(tallest[1])
    for bar, cost in uncut:
        pixels = D(bar["box"][3] - bar["box"][1])
        check(abs(pixels - abs(cost) * scale) <= D("1.5"), which, "bar", bar["title"], "is",
              pixels, "px, not", abs(cost) * scale)
    for bar, (key, cost) in zip(bars, months):
        if bar["cut"]:
            check(all(abs(cost) > abs(c) for _, c in uncut), which, key, "is cut but not the largest")
            # Cut at the end of the axis, its value written on the page.
            end = m["plot"][1] if cost > 0 else m["plot"][3]
            check(abs((bar["box"][1] if cost > 0 else bar["box"][3]) - end) <= 1, which, key,
                  "is not drawn to the end of the axis")
            check(str(cost) in m["text"], which, "the value", cost, "of", key, "is not written")
    return months, plot_height


def check_case(which, width, m, doc, console):
    """What each installation shows beyond the layout, at 1200 px."""
    if which == "empty":
        check(re.search(r"\bno calls\b", m["text"], re.I), which, "the page does not say 'no calls'")
        check("figure" not in m and not m["sums"], which, "a chart or a table of no calls")
        check("to 2031-01-01 00:00 (both instants included)" in m["text"], which,
              "the range asked is not shown")
        return
    months, plot_height = check_bars(which, m, doc)
    # The span of the calls shown, and the range asked as the filter takes it.
    calls = doc["calls"]
    first, last = calls[0]["time"].replace("T", " "), calls[-1]["time"].replace("T", " ")
    span = first[:10] if first[:10] == last[:10] else first[:10] + " to " + last[:10]
    check(m["h1"] == "Call costs " + span, which, "heading", repr(m["h1"]), "for calls of", span)
    check(first in m["text"] and last in m["text"], which, "the first and last call's times")
    # With no range asked, all dates; else both instants as the filter takes them.
    if (doc["asked"]["date_from"], doc["asked"]["date_to"]) == ("1970-01-01", "2037-12-31"):
        asked = "calls of all dates"
    else:
        asked = "from %s 00:00 to %s 00:00 (both instants included)" % (
            doc["asked"]["date_from"], doc["asked"]["date_to"])
    check(asked in m["text"], which, "the range asked is not shown as", asked)
    # Each table adds up to the totals; the tables by net and node are cut.
    totals = doc["totals"]
    want = [str(totals[k]) for k in ("calls", "minutes")] + ["%.2f" % D(str(totals["cost"]))] + \
           [str(totals[k]) for k in ("kb_in", "kb_out")]
    check(len(m["sums"]) == 6, which, "tables of sums:", len(m["sums"]))
    for table in m["sums"]:
        # The table of the most costly days holds a few of them: no total.
        if table["title"] == "The most costly days":
            days = [(r["day"], str(r["calls"]), "%.2f" % D(str(r["cost"])))
                    for r in doc["summary"]["top_days"]]
            check([(r[0], r[1], r[3]) for r in table["body"]] == days, which, "the days",
                  table["body"][:3], days[:3])
            continue
        check(table["foot"][1:] == want, which, table["title"], "totals", table["foot"], want)
        for col in range(1, 6):
            added = sum(D(row[col]) for row in table["body"])
            check(str(added) == table["foot"][col], which, table["title"], "column", col,
                  "adds up to", added, "not", table["foot"][col])
        if table["title"].startswith(("By net", "By node")):
            check(len(table["body"]) <= 21, which, table["title"], "has", len(table["body"]), "rows")
    nets = next(t for t in m["sums"] if t["title"].startswith("By net"))
    if len(doc["summary"]["by_net"]) > 20:
        check(nets["rest"][-1] and nets["body"][-1][0] ==
              "Other %d nets" % (len(doc["summary"]["by_net"]) - 20), which, "no other nets row")
    # The calls whose date was checked, as the console named them.
    named = re.findall(r"^(\S+ \S+) -> \S+ \S+  this Fucking UnixDate UNIT\r?$", console, re.M)
    check([row[0] for row in m["checked"]] == named[:50], which, "date-checked calls listed",
          [row[0] for row in m["checked"]][:5], "not", named[:5])
    times = {call["time"].replace("T", " ") for call in calls}
    for row in m["checked"]:
        check((row[1] in times) == (row[3] == "yes"), which, "date-checked", row)
    if len(named) > 50:
        check("and %d calls more of this log" % (len(named) - 50) in m["text"], which,
              "the date-checked calls beyond the list are not counted")

    bars = m["bars"]
    if which == "outlier":
        cut = [b for b in bars if b["cut"]]
        check(len(cut) == 1 and cut[0]["title"].startswith("1996-09"), which, "cut bars", cut)
        for bar in bars:
            if not bar["cut"]:
                height = bar["box"][3] - bar["box"][1]
                check(height >= plot_height / 4, which, bar["title"], "is", height, "px of",
                      plot_height)
    if which == "outliers":
        cut = sorted(b["title"][:7] for b in bars if b["cut"])
        check(cut == ["1996-05", "1996-06", "1997-02"], which, "cut bars", cut)
        for bar in bars:
            height = bar["box"][3] - bar["box"][1]
            check(bar["cut"] or height >= plot_height / 4, which, bar["title"], "is", height,
                  "px of", plot_height)
    if which == "refund":
        most = max(c for _, c in months)
        least = -min(c for _, c in months)
        below = m["plot"][3] - m["zero"][1]
        check(below <= plot_height * float(least / (most + least)) + 1, which,
              "below zero %.1f px of %.1f, for %s of %s" % (below, plot_height, least, most + least))
        check(not any(b["cut"] for b in bars), which, "a bar is cut")
    if which == "sample":
        # The sample's chart shows its months: 1994-10 to 1995-04, side by
        # side over the plot, and nothing folded.
        check(not m["folds"], which, "a stretch is folded")
        spread = max(b["box"][2] for b in bars) - min(b["box"][0] for b in bars)
        check(len(bars) == 7 and spread >= (m["plot"][2] - m["plot"][0]) * 0.8, which,
              len(bars), "bars take", spread, "px of", m["plot"][2] - m["plot"][0])
    if which == "longname":
        check(LONG_NAME in m["text"], which, "the long system name is not shown whole")
    if which == "stray":
        check(len(m["folds"]) == 1, which, "the years without calls are not folded")
        early = [b for b in bars if b["title"][:4] in ("1994", "1995")]
        spread = max(b["box"][2] for b in early) - min(b["box"][0] for b in early)
        check(spread >= (m["plot"][2] - m["plot"][0]) / 2, which, "the months of 1994-95 take",
              spread, "px of", m["plot"][2] - m["plot"][0])


def pdf_pages(path):
    """Of each page of the PDF: its height, the lowest edge of its text, and
    its lines of text."""
    bbox = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, check=True)
    pages = []
    for page in re.finditer(rb'<page width="[\d.]+" height="([\d.]+)">(.*?)</page>', bbox.stdout,
                            re.S):
        lows = [float(y) for y in re.findall(rb'yMax="([\d.]+)"', page.group(2))]
        pages.append([float(page.group(1)), max(lows) if lows else 0.0])
    layout = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, check=True)
    texts = layout.stdout.decode("utf-8", errors="replace").split("\f")
    for page, text in zip(pages, texts):
        page.append(text.splitlines())
    return pages


def check_print(which, paper, path, m):
    pages = pdf_pages(path)
    where = "%s on %s (%d pages):" % (which, paper, len(pages))
    check(pages, where, "no page")
    for number, (height, low, _) in enumerate(pages[:-1], 1):
        check(low >= 0.6 * height, where, "page %d is mostly empty: its text ends at %d%%" %
              (number, 100 * low / height))
    check([line for line in pages[-1][2] if line.strip() and not line.strip().startswith("Made by")],
          where, "the last page is blank but for the footer")
    for number, (_, _, lines) in enumerate(pages[:-1], 1):
        last = [line.strip() for line in lines if line.strip()][-1:]
        check(not last or last[0] not in m["h2"], where, "page %d ends with the heading %r" %
              (number, last))
    totals = [line for _, _, lines in pages for line in lines if line.strip().startswith("Total ")]
    footed = [t for t in m["sums"] if t["foot"]]
    check(len(totals) == len(footed), where, "%d total rows for %d tables:" %
          (len(totals), len(m["sums"])), totals[:8])
    # The heads of a table that runs on are shown again on the next page.
    return len(pages)


def run_case(program, b, which, keep):
    top, args, env = CASES[which]()
    try:
        result = installations.run(program, top, args + ["--html=costs.html", "--json=costs.json"],
                                   env)
        console = result.stdout.decode("cp437")
        page_path = os.path.join(top, "costs.html")
        with open(page_path, encoding="utf-8") as f:
            page = f.read()
        # Nothing from elsewhere: no address, no source, no link, no import.
        for pattern in (r"https?:", r"\bsrc\s*=", r"\bhref\s*=", r"@import", r"url\(", r"<script",
                        r"<link", r"<img", r"<iframe", r"<object"):
            check(not re.search(pattern, page, re.I), which, "the page has", pattern)
        with open(os.path.join(top, "costs.json"), encoding="utf-8") as f:
            doc = json.load(f, parse_float=decimal.Decimal)
        if keep:
            shutil.copy(page_path, os.path.join(keep, which + ".html"))
        shown = {}
        for width in WIDTHS:
            b.open(page_path, width, mobile=width < 800)
            check(not b.failures(), which, "the page failed:", b.failures())
            m = json.loads(b.evaluate(MEASURE))
            check(m["inner"] == width, which, "a window of", m["inner"], "px, not", width)
            check_layout(which, width, m)
            shown[width] = m
            if keep:
                with open(os.path.join(keep, "%s-%d.png" % (which, width)), "wb") as f:
                    f.write(b.screenshot())
        check_case(which, 1200, shown[1200], doc, console)
        printed = ""
        if which in PRINTED:
            b.open(page_path, 1200)
            counts = []
            for paper, (w, h) in PAPERS.items():
                path = os.path.join(top, "costs-%s.pdf" % paper)
                with open(path, "wb") as f:
                    f.write(b.pdf(w, h))
                if keep:
                    shutil.copy(path, os.path.join(keep, "%s-%s.pdf" % (which, paper)))
                pages = check_print(which, paper, path, shown[1200])
                counts.append("%d page%s on %s" % (pages, "" if pages == 1 else "s", paper))
            printed = ", printed on " + " and ".join(counts)
        bars = shown[1200].get("bars", [])
        print("%s: %d bars (%d cut), laid out at %s px%s" % (
            which, len(bars), sum(1 for x in bars if x["cut"]), ", ".join(map(str, WIDTHS)),
            printed))
        return shown
    finally:
        shutil.rmtree(top)


def check_same_size(which, twin, widths, shown, twin_shown):
    for width in widths:
        sizes = [(t["cls"], t["size"]) for t in shown[width]["tables"]]
        twin_sizes = [(t["cls"], t["size"]) for t in twin_shown[width]["tables"]]
        check(sizes == twin_sizes, "%s at %d px:" % (which, width), "the tables' text",
              sizes, "is not that of", twin, twin_sizes)


def main():
    program, source_dir = sys.argv[1], sys.argv[2]
    keep = sys.argv[3] if len(sys.argv) > 3 else None
    os.environ["TVX_SOURCE_DIR"] = source_dir
    chromium = browser.find_chromium()
    if chromium is None or shutil.which("pdftotext") is None:
        print("Chromium or pdftotext is not installed (scripts/deps.sh installs them as root): "
              "the page is not opened in a browser")
        sys.exit(SKIP)
    if keep:
        os.makedirs(keep, exist_ok=True)
    with browser.Browser(chromium) as b:
        shown = {}
        for which in (sys.argv[4:] or CASES):
            shown[which] = run_case(program, b, which, keep)
        for which, (twin, widths) in SAME_SIZE.items():
            if which in shown:
                if twin not in shown:
                    shown[twin] = run_case(program, b, twin, keep)
                check_same_size(which, twin, widths, shown[which], shown[twin])
        errors = b.stderr()
    for failed in ("net::ERR", "Failed to load", "ERR_FILE_NOT_FOUND", "Not allowed to load"):
        check(failed not in errors, "Chromium: %s" % failed)


if __name__ == "__main__":
    main()
