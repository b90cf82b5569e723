"""The recipes of doc/using-the-answers.md, taken out of the page and run as
they stand, and their figures held to the program's own exact totals and
tables of the JSON document.

    python3 recipes.py TVXCOST SOURCE_DIR page|sqlite3|pandas|jq|calc [BIG_DIR]

Every fenced block of the page follows a marker line: `<!-- recipe: NAME -->`
(run: sh with bash, python with an interpreter that has pandas) or
`<!-- output: NAME -->` (what recipe NAME prints on the sample installation).
`page` checks the page alone: every block marked, every recipe checked here
and every check a recipe. A tool's recipes run on these installations:

- sample: the sample installation;
- generated: the golden case's calls of 1998 to 2026;
- private: the sample's private log (task PVT);
- amounts: a private log of the amounts that binary floats hold just below
  their value;
- widened: the sample's files with a column and fields added at the end, as
  a later version writes them;
- windows: the sample with the CSV's lines ending in CR LF, as the Windows
  build writes them;
- formulas: the sample with a nodelist whose system names read as formulas;
- empty: the sample's logs without a call;
- one-call: the sample's logs with one call;
- ties: a private log of nodes of equal cost and calls, whose order must be
  the program's;
- names: the sample with systems named as pandas' missing values (NA, null);
- clock-changes: a private log of calls around the changes to and from
  summer time in 2025, whose UTC times are written out below;
- big: 1.1 million calls of 2019 to 2024, made once into BIG_DIR (by the
  tests' fixture; here, when no BIG_DIR is given) and only read.

A tool that cannot be had leaves its recipes out with a line that says why
(exit 77).
"""
import csv
import datetime
import decimal
import functools
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import xml.parsers.expat
import zipfile
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installations  # noqa: E402

D = decimal.Decimal
SKIP = 77
PAGE = os.path.join("doc", "using-the-answers.md")
MARKER = re.compile(r"<!-- (recipe|output): ([a-z0-9-]+) -->")
# What a recipe's name begins with: the tool it is for.
PREFIXES = {"make": None, "sqlite": "sqlite3", "pandas": "pandas", "jq": "jq", "calc": "calc",
            "cron": "cron"}
INSTALLATIONS = ("sample", "generated", "private", "amounts", "widened", "windows", "formulas",
                 "empty", "one-call", "ties", "names", "clock-changes", "big")
# Rows of a Calc sheet, the header's among them.
SHEET_ROWS = 1048576


# The page.

def page_blocks(source_dir):
    """The page's marked blocks in order: (kind, name, language, text)."""
    with open(os.path.join(source_dir, PAGE), encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        language = lines[i][3:].strip()
        marker = MARKER.fullmatch(lines[i - 1]) if i > 0 else None
        assert marker, "line %d: a block without a marker line before it" % (i + 1)
        end = lines.index("```", i + 1)
        blocks.append((marker.group(1), marker.group(2), language,
                       "\n".join(lines[i + 1:end]) + "\n"))
        i = end + 1
    return blocks


def check_page(blocks):
    recipes = [name for kind, name, _, _ in blocks if kind == "recipe"]
    assert len(recipes) == len(set(recipes)), "a recipe's name twice"
    assert set(recipes) == set(CHECKS), \
        "recipes without a check: %s; checks without a recipe: %s" % \
        (sorted(set(recipes) - set(CHECKS)), sorted(set(CHECKS) - set(recipes)))
    seen = set()
    for kind, name, language, _ in blocks:
        if kind == "recipe":
            assert name.split("-")[0] in PREFIXES, name
            assert language in ("sh", "python"), (name, language)
            seen.add(name)
        else:
            assert name in seen and language == "text", "output %s: after its recipe, as text" % name
    assert recipes[0] == "make-files", "the files are made first"


# Reading what a recipe printed.

def money(text):
    """An amount as the recipes write it: two places."""
    assert re.fullmatch(r"-?\d+\.\d\d", text), "not an amount of two places: %r" % text
    return D(text)


def jq_number(text):
    """An amount as jq 1.6 writes a number: as short as it goes (44.2, 19)."""
    assert re.fullmatch(r"-?\d+(\.\d+)?", text), "not a number: %r" % text
    return D(text)


def column_rows(out, header):
    """The rows of sqlite3's -header -column output, whose header must be
    header; no output at all is no rows."""
    if out == "":
        return []
    lines = out.rstrip("\n").split("\n")
    assert lines[0].split() == header, lines[0]
    assert set(lines[1].replace(" ", "")) == {"-"}, lines[1]
    return [line.split() for line in lines[2:]]


def tsv_rows(out):
    return [line.split("\t") for line in out.rstrip("\n").split("\n") if line]


def sums(row, *keys):
    return tuple(row[k] for k in keys)


def address_numbers(node):
    """zone, net, node (and point) of an address's text, as numbers."""
    return tuple(int(n) for n in re.findall(r"\d+", node))


def check_months(rows, doc):
    got = [(m, int(c), int(n), money(cost)) for m, c, n, cost in rows]
    assert got == [sums(r, "month", "calls", "minutes", "cost") for r in doc["summary"]["by_month"]], got


def check_node_list(rows, doc, whole):
    """rows of (node, calls, cost) in the program's order: its table of
    nodes, row for row, and after it the others, adding up to its
    other_nodes when whole."""
    table = doc["summary"]["by_node"]
    got = [(node, int(calls), money(cost)) for node, calls, cost in rows]
    n = min(len(got), len(table))
    assert got[:n] == [sums(r, "node", "calls", "cost") for r in table[:n]], got
    assert got == sorted(got, key=lambda g: (-g[2], -g[1], address_numbers(g[0]))), \
        "not in the program's order"
    mine = {node: (calls, cost) for node, calls, cost in got}
    assert len(mine) == len(got), "a node twice"
    other = doc["summary"]["other_nodes"]
    if whole:
        assert len(got) >= len(table), len(got)
        rest = got[len(table):]
        assert (len(rest), sum(c for _, c, _ in rest), sum(d for _, _, d in rest)) == \
            (other["nodes"], other["calls"], other["cost"]), (rest, other)
    else:
        assert len(got) == min(10, len(table) + other["nodes"]), len(got)


def csv_systems(ctx):
    """Each node's system as the CSV gives it."""
    systems = {}
    with open(os.path.join(ctx.top, "calls.csv"), encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f):
            systems.setdefault(row["address"].split(".")[0], row["system"])
    return systems


def check_make_files(ctx, out):
    for name in ("calls.csv", "costs.json"):
        assert os.path.exists(os.path.join(ctx.top, name)), "no " + name


def check_sqlite_load(ctx, out):
    assert out == "", out
    db = sqlite3.connect(os.path.join(ctx.top, "calls.db"))
    try:
        tables = [t for (t,) in db.execute("SELECT name FROM sqlite_master")]
        assert tables == ["calls"], "the database holds %s" % tables
        rows = db.execute("SELECT task, minutes, cost, cents, kb_in, kb_out, date_checked, "
                          "time, address, typeof(minutes), typeof(cost), typeof(cents), "
                          "typeof(date_checked) FROM calls ORDER BY rowid")
        calls = ctx.doc["calls"]
        count = 0
        for row, call in zip(rows, calls):
            assert row[:2] == (str(call["task"]), call["minutes"]) and row[3:9] == \
                (call["cents"], call["kb_in"], call["kb_out"], int(call["date_checked"]),
                 call["time"], call["address"]), (row, call)
            assert abs(D(repr(row[2])) - call["cost"]) < D("0.000001"), (row, call)
            assert row[9] == row[11] == row[12] == "integer" and row[10] in ("real", "integer"), row
            count += 1
        (rows,) = db.execute("SELECT count(*) FROM calls").fetchone()
    finally:
        db.close()
    assert rows == count == len(calls), (rows, count, len(calls))


def check_sqlite_month(ctx, out):
    check_months(column_rows(out, ["month", "calls", "minutes", "cost"]), ctx.doc)


def check_sqlite_nodes(ctx, out):
    check_node_list(column_rows(out, ["node", "calls", "cost"]), ctx.doc, whole=False)


def check_sqlite_total(ctx, out):
    (row,) = column_rows(out, ["calls", "minutes", "cost", "kb_in", "kb_out"])
    t = ctx.doc["totals"]
    assert (int(row[0]), int(row[1]), money(row[2]), int(row[3]), int(row[4])) == \
        sums(t, "calls", "minutes", "cost", "kb_in", "kb_out"), (row, t)


# A system named as pandas' missing values, shown as the nodelist names it.
MISSING_NAMES = {"The_Salt_Cellar": "NA", "Lantern_Quay": "null", "Hollmark_Net": "None",
                 "Tidepool": "N/A", "Brackwater_BBS": "nan", "Lighthouse_Point": "#N/A",
                 "Moorfeld_Mailbox": ""}


def check_pandas_csv(ctx, out):
    lines = out.rstrip("\n").split("\n")
    if ctx.doc["totals"]["calls"] == 0:
        # pandas shows a table without rows so.
        assert lines == ["Empty DataFrame", "Columns: [calls, minutes, cost]", "Index: []",
                         "Empty DataFrame", "Columns: [calls, cost, system]", "Index: []"], lines
        return
    assert lines[0].split() == ["calls", "minutes", "cost"], lines[0]
    months = [line.split() for line in lines if re.match(r"\d{4}-\d\d ", line)]
    check_months(months, ctx.doc)
    # The nodes' table: its header, the index's name, then the rows with the
    # system last, which may be empty or hold blanks.
    start = 2 + len(months)
    assert lines[start].split() == ["calls", "cost", "system"], lines[start]
    assert lines[start + 1].split() == ["node"], lines[start + 1]
    nodes = [re.fullmatch(r"(\d+:\d+/\d+) +(\d+) +(-?\d+\.\d\d)(?: +(.*))?", line)
             for line in lines[start + 2:]]
    assert all(nodes), lines[start + 2:]
    check_node_list([m.groups()[:3] for m in nodes], ctx.doc, whole=False)
    systems = csv_systems(ctx)
    shown = {m.group(1): m.group(4) or "" for m in nodes}
    assert shown == {node: systems[node] for node in shown}, (shown, systems)
    if ctx.which == "names":
        assert set(MISSING_NAMES.values()) <= set(shown.values()), shown


def check_pandas_json(ctx, out):
    lines = out.rstrip("\n").split("\n")
    years = [line.split() for line in lines if re.match(r"\d{4} ", line)]
    assert [(int(y), int(c), money(cost)) for y, c, cost in years] == \
        [sums(r, "year", "calls", "cost") for r in ctx.doc["summary"]["by_year"]], years
    nodes = [line.split() for line in lines if re.match(r" *\d+:\d+/\d+ ", line)]
    assert [(n, int(c), money(cost)) for n, c, cost in nodes] == \
        [sums(r, "node", "calls", "cost") for r in ctx.doc["summary"]["by_node"][:10]], nodes


UTC = datetime.timezone.utc


@functools.cache
def berlin():
    # Asked for only where the recipe runs: the other tools need no zones.
    return zoneinfo.ZoneInfo("Europe/Berlin")


def utc_by_the_rules(local):
    """A Berlin wall-clock time in UTC by the page's rules, by zoneinfo: a
    time of the repeated hour as its first pass (fold 0), one of the missing
    hour as the first instant after the gap."""
    zone = berlin()
    first = local.replace(tzinfo=zone).astimezone(UTC)
    if first.astimezone(zone).replace(tzinfo=None) == local:
        return first
    # In the gap: the first instant whose wall-clock time is no earlier.
    low, high = local.replace(tzinfo=zone, fold=1).astimezone(UTC), first
    while high - low > datetime.timedelta(seconds=1):
        middle = low + (high - low) // 2
        if middle.astimezone(zone).replace(tzinfo=None) >= local:
            high = middle
        else:
            low = middle
    return high


# The private log's calls as the CSV has them, in Berlin, and their UTC
# times, worked out by hand.
CLOCK_CHANGES = [
    ("2025-01-15T12:00:00", "2025-01-15T11:00:00Z"),
    ("2025-03-30T01:59:59", "2025-03-30T00:59:59Z"),
    # The hour that the spring's change leaves out: the first instant after it.
    ("2025-03-30T02:00:00", "2025-03-30T01:00:00Z"),
    ("2025-03-30T02:30:00", "2025-03-30T01:00:00Z"),
    ("2025-03-30T02:59:59", "2025-03-30T01:00:00Z"),
    ("2025-03-30T03:00:00", "2025-03-30T01:00:00Z"),
    ("2025-03-30T03:00:01", "2025-03-30T01:00:01Z"),
    ("2025-07-01T12:00:00", "2025-07-01T10:00:00Z"),
    ("2025-10-26T01:59:59", "2025-10-25T23:59:59Z"),
    # The hour that the autumn's change repeats: the first pass.
    ("2025-10-26T02:00:00", "2025-10-26T00:00:00Z"),
    ("2025-10-26T02:15:00", "2025-10-26T00:15:00Z"),
    ("2025-10-26T02:15:00", "2025-10-26T00:15:00Z"),
    ("2025-10-26T02:59:59", "2025-10-26T00:59:59Z"),
    ("2025-10-26T03:00:00", "2025-10-26T02:00:00Z"),
    ("2025-10-26T03:00:01", "2025-10-26T02:00:01Z"),
]


def write_clock_changes_log(path):
    """The calls of CLOCK_CHANGES as a mailer may have logged them: the
    repeated hour's calls in the order made, the clock going back between."""
    order = [0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 9, 10, 13, 14]
    lines = ["Private CostLog across the clock's changes"]
    for i in order:
        day, time = CLOCK_CHANGES[i][0].split("T")
        year, month, mday = day.split("-")
        lines.append("%s.%s.%s %s 2:240/5 %d %d 10 2 1" % (mday, month, year[2:], time,
                                                            1 + i, 12 * (1 + i)))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def check_pandas_utc(ctx, out):
    assert out == "", out
    with open(os.path.join(ctx.top, "calls.csv"), encoding="utf-8", newline="") as f, \
            open(os.path.join(ctx.top, "calls-utc.csv"), encoding="utf-8", newline="") as g:
        before, after = csv.reader(f), csv.reader(g)
        old, new = next(before), next(after)
        assert new == old[:1] + ["utc"] + old[1:], new
        got = []
        for old, new in zip(before, after):
            assert new[:1] + new[2:] == old, (old, new)
            utc = utc_by_the_rules(datetime.datetime.fromisoformat(old[0]))
            assert new[1] == utc.strftime("%Y-%m-%dT%H:%M:%SZ"), (old, new, utc)
            got.append((old[0], new[1]))
        assert next(before, None) is None and next(after, None) is None, "not as many calls"
    assert len(got) == ctx.doc["totals"]["calls"], len(got)
    if ctx.which == "clock-changes":
        assert got == CLOCK_CHANGES, got


def check_jq_totals(ctx, out):
    assert json.loads(out, parse_float=D) == ctx.doc["totals"], out


def check_jq_nodes(ctx, out):
    check_node_list(tsv_rows(out), ctx.doc, whole=True)


def check_jq_top_nodes(ctx, out):
    got = [(n, int(c), jq_number(cost)) for n, c, cost in tsv_rows(out)]
    assert got == [sums(r, "node", "calls", "cost") for r in ctx.doc["summary"]["by_node"][:10]], got


def check_pandas_hours(ctx, out):
    """Every hour of the week with calls, its calls and cents, as the
    program's by_weekday_hour has them."""
    want = []
    for day, row in enumerate(ctx.doc["summary"]["by_weekday_hour"]):
        for hour, sums in enumerate(row["hours"]):
            if sums["calls"] > 0:
                want.append((row["weekday"], hour, sums["calls"], sums["cents"]))
    if not want:
        assert out == "No calls.\n", out
        return
    lines = out.rstrip("\n").split("\n")
    assert lines[0].split() == ["weekday", "hour", "calls", "cents"], lines[0]
    got = [(w, int(h), int(c), int(cents)) for w, h, c, cents in (line.split() for line in lines[1:])]
    assert got == want, (got[:5], want[:5])


def check_cron_budget(ctx, out):
    """Silent where the month is within the budget; else the program's own
    line, as a run of the same command's JSON judges the month."""
    run = subprocess.run([ctx.program, "-SALL", "--budget=50", "--quiet", "--json=-"], cwd=ctx.top,
                         env=ctx.env, capture_output=True)
    doc = json.loads(run.stdout.decode("utf-8"), parse_float=D)
    months = doc["summary"]["by_month"]
    under = doc["summary"]["under_way"]
    over = bool(months) and (months[-1]["cents"] > 5000 or
                             (under is not None and under["estimate_cents"] > 5000))
    assert run.returncode == (4 if over else 0), (run.returncode, over)
    if not over:
        assert out == "", out
        return
    assert out.startswith("over the budget: tvxcost: "), out
    assert months[-1]["from"] + " to " + months[-1]["to"] in out and "budget of 50.00" in out, out


def check_jq_top_calls(ctx, out):
    # The most costly first, the earlier first among equals.
    top = sorted(ctx.doc["calls"], key=lambda c: -c["cents"])[:10]
    got = [(t, task, a, int(m), jq_number(c)) for t, task, a, m, c in tsv_rows(out)]
    assert got == [(c["time"], str(c["task"]), c["address"], c["minutes"], c["cost"])
                   for c in top], got


def sheet_rows(path):
    """The rows of the first sheet of an .ods, read as a stream (a sheet
    of a million rows is a gigabyte of XML): lists of (value type, value,
    text), the empty cells at a row's end left off, empty rows too. A cell
    that holds a formula fails."""
    rows, state = [], {"tables": 0, "row": None, "cell": None}

    def start(name, attrs):
        if name == "table:table":
            state["tables"] += 1
        if state["tables"] != 1:
            return
        assert "table:formula" not in attrs, "a cell holds a formula: %s" % attrs
        if name == "table:table-row":
            state["row"] = []
        elif name in ("table:table-cell", "table:covered-table-cell"):
            state["cell"] = (attrs.get("office:value-type"),
                             attrs.get("office:value") or attrs.get("office:date-value"),
                             int(attrs.get("table:number-columns-repeated", "1")), [])
        elif name == "text:p" and state["cell"] and state["cell"][3]:
            state["cell"][3].append("\n")

    def text(data):
        if state["cell"] is not None:
            state["cell"][3].append(data)

    def end(name):
        if state["tables"] != 1:
            return
        if name in ("table:table-cell", "table:covered-table-cell"):
            kind, value, repeat, parts = state["cell"]
            state["row"] += [(kind, value, "".join(parts))] * min(repeat, 64)
            state["cell"] = None
        elif name == "table:table-row":
            cells = state["row"]
            while cells and cells[-1][0] is None and not cells[-1][2]:
                cells.pop()
            if cells:
                rows.append(cells)
            state["row"] = None

    parser = xml.parsers.expat.ParserCreate()
    parser.buffer_text = True
    parser.StartElementHandler, parser.EndElementHandler = start, end
    parser.CharacterDataHandler = text
    with zipfile.ZipFile(path) as z, z.open("content.xml") as f:
        while True:
            chunk = f.read(1 << 20)
            parser.Parse(chunk, not chunk)
            yield from rows
            rows.clear()
            if not chunk:
                break


def check_sheet(path, calls):
    """The sheet of an .ods holds exactly calls, each cell of the type it
    should be; the sum of its costs."""
    rows = sheet_rows(path)
    header = [text for _, _, text in next(rows)]
    assert header[:8] == ["time", "task", "address", "minutes", "cost", "kb_in", "kb_out",
                          "date_checked"], header
    column = {name: header.index(name) for name in header}
    total, count = D(0), 0
    for row, call in zip(rows, calls):
        kind, value, text = row[column["cost"]]
        assert kind == "float" and D(value) == call["cost"], ("cost", row, call)
        total += D(value)
        for name in ("minutes", "kb_in", "kb_out"):
            assert row[column[name]][0] == "float" and D(row[column[name]][1]) == call[name], \
                (name, row, call)
        kind, value, _ = row[column["time"]]
        assert kind == "date" and (value if "T" in value else value + "T00:00:00") == call["time"], \
            ("time", row, call)
        kind, value, text = row[column["task"]]
        assert (kind, value) == ("float", str(call["task"])) if call["task"] != "PVT" else \
            (kind, text) == ("string", "PVT"), ("task", row, call)
        assert row[column["address"]] == ("string", None, call["address"]), ("address", row, call)
        if "system" in column and column["system"] < len(row):
            assert row[column["system"]][0] in ("string", None), ("system", row, call)
        count += 1
    assert next(rows, None) is None, "more rows than calls"
    assert count == len(calls), (count, len(calls))
    return total


def check_calc(ctx, out):
    path = os.path.join(ctx.top, "calls.ods")
    assert check_sheet(path, ctx.doc["calls"]) == ctx.doc["totals"]["cost"]
    os.remove(path)


def check_calc_refused(ctx, errors):
    """Where the calls do not fit a sheet, no sheet and a message why."""
    assert not os.path.exists(os.path.join(ctx.top, "calls.ods")), "a sheet of the calls cut"
    assert "more calls than the 1048575 rows of a sheet" in errors, errors


def check_calc_years(ctx, out):
    """A sheet for each year of the calls, holding its calls; their sums
    the program's by year, and together its totals."""
    by_year = {}
    for call in ctx.doc["calls"]:
        by_year.setdefault(int(call["time"][:4]), []).append(call)
    made = sorted(name for name in os.listdir(ctx.top) if re.fullmatch(r"calls-\d{4}\.ods", name))
    assert made == ["calls-%d.ods" % year for year in sorted(by_year)], made
    total = D(0)
    for row in ctx.doc["summary"]["by_year"]:
        cost = check_sheet(os.path.join(ctx.top, "calls-%d.ods" % row["year"]), by_year[row["year"]])
        assert cost == row["cost"], (row, cost)
        total += cost
    assert total == ctx.doc["totals"]["cost"], total
    for name in os.listdir(ctx.top):
        if re.fullmatch(r"calls-\d{4}\.(ods|csv)", name):
            os.remove(os.path.join(ctx.top, name))


CHECKS = {
    "make-files": check_make_files,
    "pandas-hours": check_pandas_hours,
    "cron-budget": check_cron_budget,
    "sqlite-load": check_sqlite_load,
    "sqlite-month": check_sqlite_month,
    "sqlite-nodes": check_sqlite_nodes,
    "sqlite-total": check_sqlite_total,
    "pandas-csv": check_pandas_csv,
    "pandas-json": check_pandas_json,
    "pandas-utc": check_pandas_utc,
    "jq-totals": check_jq_totals,
    "jq-nodes": check_jq_nodes,
    "jq-top-nodes": check_jq_top_nodes,
    "jq-top-calls": check_jq_top_calls,
    "calc-convert": check_calc,
    "calc-convert-column": check_calc,
    "calc-years": check_calc_years,
}


def too_many_for_a_sheet(ctx):
    return ctx.doc["totals"]["calls"] > SHEET_ROWS - 1


# The recipes that stop, with status 1 and a message, where what they make
# would be wrong: when they do, and what is checked then.
REFUSALS = {
    "calc-convert": (too_many_for_a_sheet, check_calc_refused),
    "calc-convert-column": (too_many_for_a_sheet, check_calc_refused),
}


# The tools.

def have_pandas():
    """An interpreter with pandas: this one, or Debian's, whose python3-pandas
    another python3 first on PATH does not see."""
    for candidate in (sys.executable, "/usr/bin/python3", shutil.which("python3")):
        if candidate and os.access(candidate, os.X_OK) and subprocess.run(
                [candidate, "-c", "import pandas"], capture_output=True).returncode == 0:
            return candidate
    return None


def german_locale(work):
    """The environment of a German desktop; the locale made where it can be,
    in a directory of the test's own."""
    env = {"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8", "LANGUAGE": "de"}
    locales = os.path.join(work, "locales")
    os.mkdir(locales)
    if shutil.which("localedef") and subprocess.run(
            ["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
            capture_output=True).returncode == 0:
        env["LOCPATH"] = locales
    return env


def tool_setup(tool, work):
    """(extra environment, python interpreter) for a tool's recipes, or a
    reason why it cannot be had."""
    if tool == "sqlite3":
        if not shutil.which("sqlite3"):
            return "sqlite3 is not installed (scripts/deps.sh installs it as root)"
        version = subprocess.run(["sqlite3", "-version"], capture_output=True, text=True).stdout
        if tuple(int(v) for v in version.split()[0].split(".")[:2]) < (3, 32):
            return "sqlite3 %s is older than 3.32, whose .import the recipes use" % version.split()[0]
        return {}, None
    if tool == "jq":
        return ({}, None) if shutil.which("jq") else \
            "jq is not installed (scripts/deps.sh installs it as root)"
    if tool == "pandas":
        python = have_pandas()
        return ({}, python) if python else \
            "pandas is not installed (scripts/deps.sh installs python3-pandas as root)"
    if tool == "cron":
        return {}, None
    if tool == "calc":
        if not shutil.which("soffice"):
            return "LibreOffice is not installed (scripts/deps.sh installs libreoffice-calc-nogui " \
                   "as root)"
        env = german_locale(work)
        # A profile of its own, so that no other LibreOffice takes the work.
        env["HOME"] = os.path.join(work, "home")
        os.mkdir(env["HOME"])
        return env, None
    raise AssertionError(tool)


class Context:
    def __init__(self, top, doc, which, program=None, env=None):
        self.top = top
        self.doc = doc
        self.which = which
        self.program = program
        self.env = env


def run_block(ctx, name, language, text, env, python):
    """(exit status, standard output, standard error) of a recipe."""
    if language == "python":
        command = [python, "-"]
    else:
        command = ["bash", "-e", "-c", text]
    result = subprocess.run(command, cwd=ctx.top, env=env, capture_output=True, timeout=300,
                            input=text.encode() if language == "python" else None)
    out = result.stdout.decode("utf-8")
    errors = result.stderr.decode("utf-8", errors="replace")
    # LibreOffice says on standard error that it found no Java, which it
    # needs for nothing here.
    if result.returncode == 0 and not name.startswith("calc-"):
        assert errors == "", "%s wrote on standard error: %s" % (name, errors)
    return result.returncode, out, errors


def load_doc(top):
    with open(os.path.join(top, "costs.json"), encoding="utf-8") as f:
        return json.load(f, parse_float=D)


def widen(top):
    """The files as a later version may write them: the CSV with one more
    column at its end (quoted where a field needs it, empty where unknown),
    the rows of by_node with one more field."""
    path = os.path.join(top, "calls.csv")
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    names = ['"Café, ""Zum Anker"""', "", "Lighthouse BBS", '"2:2454/101, Nord"']
    out = [lines[0] + ",later"]
    out += [line + "," + names[i % len(names)] for i, line in enumerate(lines[1:]) if line]
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(out) + "\n")
    path = os.path.join(top, "costs.json")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, n = re.subn(r'(\{"node": "[^"]*", )', r'\1"later": "Hamburg, DE", ', text)
    assert n > 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_amounts_log(path):
    """A private log of the amounts that a binary float holds just below
    their value (0.29 is 0.28999...), refunds among them: a sum that is not
    taken in cents, or cents cut instead of rounded, miss here. A node and a
    month for each amount, so that each table shows it alone."""
    amounts = [29, 57, 58, 113, 115, 201, 435, 995, 1, 10, -29, -57, -115, 2147483647]
    lines = ["Tarvex CostLog of the amounts floats miss"]
    for i, cents in enumerate(amounts):
        for call in range(3):
            lines.append("%02d.%02d.%02d 1%d:0%d:00 2:%d/%d.%d %d %d %d %d 1" % (
                1 + call, 1 + i % 12, 90 + i // 12, call, i % 10, 2400 + i, cents % 1000, call,
                1 + call, cents, 10 * call, call))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


# System names that a spreadsheet would take for formulas.
FORMULAS = ["=1+1", "=HYPERLINK(\"http://x/?\"&A1;\"click\")", "+49_30_1", "-5", "@SUM(A1)"]


def rename_systems(top, rename):
    """The sample's nodelist with each system's name rename(line number, name)."""
    path = os.path.join(top, "c", "net", "nodelist")
    with open(path, encoding="cp437", newline="") as f:
        lines = f.read().split("\r\n")
    for i, line in enumerate(lines):
        fields = line.split(",")
        if not line.startswith(";") and len(fields) >= 7:
            fields[2] = rename(i, fields[2])
            lines[i] = ",".join(fields)
    with open(path, "w", encoding="cp437", newline="") as f:
        f.write("\r\n".join(lines))


def keep_calls(top, n):
    """The sample's logs with their first n calls in all: each log its header
    and what is left of the n."""
    logs = os.path.join(top, "c", "net", "logs")
    for name in sorted(os.listdir(logs)):
        with open(os.path.join(logs, name), "rb") as f:
            lines = f.read().split(b"\r\n")
        kept = lines[1:1 + n]
        n -= len(kept)
        with open(os.path.join(logs, name), "wb") as f:
            f.write(b"\r\n".join(lines[:1] + kept) + b"\r\n")


def end_lines_with_cr_lf(top):
    """The CSV as the Windows build writes it."""
    path = os.path.join(top, "calls.csv")
    with open(path, "rb") as f:
        data = f.read()
    assert b"\r" not in data
    with open(path, "wb") as f:
        f.write(data.replace(b"\n", b"\r\n"))


PRIVATE_LOGS = {
    "private": lambda source_dir, path: shutil.copy(
        os.path.join(source_dir, "examples", "private.log"), path),
    "amounts": lambda source_dir, path: write_amounts_log(path),
    "ties": lambda source_dir, path: installations.write_ties_log(path),
    "clock-changes": lambda source_dir, path: write_clock_changes_log(path),
}


def installation(program, source_dir, which, blocks, env_extra, big):
    """A fresh installation with the files made: (top, environment)."""
    base = which if which in ("generated", "big") else "sample"
    top, _, env = installations.make(source_dir, base, big)
    try:
        env["PATH"] = os.path.dirname(os.path.abspath(program)) + os.pathsep + env["PATH"]
        if which in PRIVATE_LOGS:
            PRIVATE_LOGS[which](source_dir, os.path.join(top, "private.log"))
            installations.run(program, top,
                              ["-Pprivate.log", "--csv=calls.csv", "--json=costs.json"], env)
        else:
            if which == "formulas":
                rename_systems(top, lambda i, name: FORMULAS[i % len(FORMULAS)])
            elif which == "names":
                rename_systems(top, lambda i, name: MISSING_NAMES.get(name, name))
            elif which in ("empty", "one-call"):
                keep_calls(top, 0 if which == "empty" else 1)
            _, name, language, text = blocks[0]
            ctx = Context(top, None, which)
            status, out, errors = run_block(ctx, name, language, text, env, None)
            assert status == 0, "%s gave %d: %s" % (name, status, errors)
            check_make_files(ctx, out)
    except BaseException:
        shutil.rmtree(top)
        raise
    env.update(env_extra)
    return top, env


def check_calc_needs_the_language(top, env):
    """The German default import reads the cost as text: what the recipes
    are for, and the proof that the locale took."""
    result = subprocess.run(["soffice", "--headless", "--convert-to", "ods", "calls.csv"], cwd=top,
                            env=env, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stderr
    rows = sheet_rows(os.path.join(top, "calls.ods"))
    column = [text for _, _, text in next(rows)].index("cost")
    kinds = {row[column][0] for row in rows}
    assert kinds == {"string"}, "the German import took the costs as %s" % kinds
    os.remove(os.path.join(top, "calls.ods"))


def check_installation(ctx, which):
    """What the installation is made to hold, so that no recipe's check
    passes on an installation that lost its point."""
    totals = ctx.doc["totals"]
    if which == "empty":
        assert totals["calls"] == 0, totals
    elif which == "one-call":
        assert totals["calls"] == 1 and ctx.doc["summary"]["by_node"][0]["name"], ctx.doc["summary"]
    elif which == "big":
        assert totals["calls"] == installations.BIG_CALLS > SHEET_ROWS, totals
        assert len(ctx.doc["summary"]["by_year"]) == 6 and ctx.doc["summary"]["other_nodes"]["nodes"] > 200
    elif which == "ties":
        assert [r["node"] for r in ctx.doc["summary"]["by_node"]] == installations.TIE_ORDER[:20]
    elif which == "names":
        names = {r["name"] for r in ctx.doc["summary"]["by_node"]}
        assert set(MISSING_NAMES.values()) <= names, names


def run_tool(program, source_dir, tool, blocks, big):
    prefix = next(p for p, t in PREFIXES.items() if t == tool)
    recipes = [b for b in blocks if b[0] == "recipe" and b[1].startswith(prefix + "-")]
    outputs = {name: text for kind, name, _, text in blocks if kind == "output"}
    assert recipes, "the page has no recipe for %s" % tool
    work = tempfile.mkdtemp(prefix="tvxrecipes.")
    try:
        setup = tool_setup(tool, work)
        if isinstance(setup, str):
            print(setup + ": its recipes are not run")
            sys.exit(SKIP)
        env_extra, python = setup
        if big is None:
            big = os.path.join(work, "big")
            installations.make_big(source_dir, big)
        for which in INSTALLATIONS:
            top, env = installation(program, source_dir, which, blocks, env_extra, big)
            try:
                ctx = Context(top, load_doc(top), which, program, env)
                check_installation(ctx, which)
                if which == "widened":
                    widen(top)
                elif which == "windows":
                    end_lines_with_cr_lf(top)
                if tool == "calc" and which == "sample":
                    check_calc_needs_the_language(top, env)
                for _, name, language, text in recipes:
                    status, out, errors = run_block(ctx, name, language, text, env, python)
                    try:
                        refused, check_refused = REFUSALS.get(name, (lambda ctx: False, None))
                        if refused(ctx):
                            assert status == 1, "gave %d, not 1" % status
                            check_refused(ctx, errors)
                            continue
                        assert status == 0, "gave %d: %s" % (status, errors)
                        CHECKS[name](ctx, out)
                        if which == "sample" and name in outputs:
                            shown = [line.rstrip() for line in outputs[name].split("\n")]
                            assert [line.rstrip() for line in out.split("\n")] == shown, \
                                "the page shows another output"
                    except Exception as e:
                        raise AssertionError("%s on the %s installation: %s\n%s" % (
                            name, which, e if isinstance(e, AssertionError) else repr(e),
                            out[:4000])) from None
                print("%s: %s on the %s installation" %
                      (tool, ", ".join(r[1] for r in recipes), which), flush=True)
            finally:
                shutil.rmtree(top)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: recipes.py TVXCOST SOURCE_DIR page|sqlite3|pandas|jq|calc|cron [BIG_DIR]")
    program, source_dir, tool = sys.argv[1], sys.argv[2], sys.argv[3]
    big = sys.argv[4] if len(sys.argv) == 5 else None
    if tool != "page" and tool not in PREFIXES.values():
        sys.exit("recipes.py: no tool %s (page, sqlite3, pandas, jq, calc or cron)" % tool)
    blocks = page_blocks(source_dir)
    check_page(blocks)
    if tool == "page":
        print("%s: %d recipes, each checked, and %d outputs" %
              (PAGE, sum(1 for b in blocks if b[0] == "recipe"),
               sum(1 for b in blocks if b[0] == "output")))
        return
    run_tool(program, source_dir, tool, blocks, big)


if __name__ == "__main__":
    main()
