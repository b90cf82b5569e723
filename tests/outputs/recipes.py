"""The recipes of doc/using-the-answers.md, taken out of the page and run as
they stand, and their figures held to the program's own exact totals and
tables of the JSON document.

    python3 recipes.py TVXCOST SOURCE_DIR page|sqlite3|pandas|jq|calc

Every fenced block of the page follows a marker line: `<!-- recipe: NAME -->`
(run: sh with bash, python with an interpreter that has pandas) or
`<!-- output: NAME -->` (what recipe NAME prints on the sample installation).
`page` checks the page alone: every block marked, every recipe checked here
and every check a recipe. A tool's recipes run on six installations: the
sample; the generated one of 1998 to 2026; the sample's private log (task
PVT); a private log of the amounts that binary floats hold just below their
value; the sample's files with a column and fields added at the end, as a
later version writes them; and the sample with the CSV's lines ending in CR
LF, as the Windows build writes them; and the sample with a nodelist whose
system names read as formulas. A tool that cannot be had leaves its
recipes out with a line that says why (exit 77).
"""
import decimal
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installations  # noqa: E402

D = decimal.Decimal
SKIP = 77
PAGE = os.path.join("doc", "using-the-answers.md")
MARKER = re.compile(r"<!-- (recipe|output): ([a-z0-9-]+) -->")
# What a recipe's name begins with: the tool it is for.
PREFIXES = {"make": None, "sqlite": "sqlite3", "pandas": "pandas", "jq": "jq", "calc": "calc"}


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
    """The rows of sqlite3's -header -column output, whose header must be header."""
    lines = out.rstrip("\n").split("\n")
    assert lines[0].split() == header, lines[0]
    assert set(lines[1].replace(" ", "")) == {"-"}, lines[1]
    return [line.split() for line in lines[2:]]


def tsv_rows(out):
    return [line.split("\t") for line in out.rstrip("\n").split("\n") if line]


def sums(row, *keys):
    return tuple(row[k] for k in keys)


def check_months(rows, doc):
    got = [(m, int(c), int(n), money(cost)) for m, c, n, cost in rows]
    assert got == [sums(r, "month", "calls", "minutes", "cost") for r in doc["summary"]["by_month"]], got


def check_node_list(rows, doc, whole):
    """rows of (node, calls, cost), the most costly first: the program's
    table of nodes, and the others adding up to its other_nodes when whole."""
    table = doc["summary"]["by_node"]
    got = [(node, int(calls), money(cost)) for node, calls, cost in rows]
    # The program breaks a tie by the address's numbers, a recipe by its own
    # order: the figures in order, each node's own figures exactly.
    n = min(len(got), len(table))
    assert [(c, k) for _, k, c in got[:n]] == [(r["cost"], r["calls"]) for r in table[:n]], got
    assert got == sorted(got, key=lambda g: (-g[2], -g[1])), "not the most costly first"
    mine = {node: (calls, cost) for node, calls, cost in got}
    assert len(mine) == len(got), "a node twice"
    theirs = {r["node"]: (r["calls"], r["cost"]) for r in table}
    for node, figures in mine.items():
        assert theirs.get(node, figures) == figures, (node, figures, theirs.get(node))
    other = doc["summary"]["other_nodes"]
    if whole:
        assert set(theirs) <= set(mine), set(theirs) - set(mine)
        rest = [v for node, v in mine.items() if node not in theirs]
        assert (len(rest), sum(c for c, _ in rest), sum(d for _, d in rest)) == \
            (other["nodes"], other["calls"], other["cost"]), (rest, other)
    else:
        assert len(got) == min(10, len(table) + other["nodes"]), len(got)


def check_make_files(ctx, out):
    for name in ("calls.csv", "costs.json"):
        assert os.path.exists(os.path.join(ctx.top, name)), "no " + name


def check_sqlite_load(ctx, out):
    import sqlite3
    assert out == "", out
    db = sqlite3.connect(os.path.join(ctx.top, "calls.db"))
    try:
        rows = db.execute("SELECT task, minutes, cost, cents, kb_in, kb_out, date_checked, "
                          "time, address, typeof(minutes), typeof(cost), typeof(cents), "
                          "typeof(date_checked) FROM calls ORDER BY rowid").fetchall()
        tables = [t for (t,) in db.execute("SELECT name FROM sqlite_master")]
    finally:
        db.close()
    assert tables == ["calls"], "the database holds %s" % tables
    calls = ctx.doc["calls"]
    assert len(rows) == len(calls), (len(rows), len(calls))
    for row, call in zip(rows, calls):
        assert row[:2] == (str(call["task"]), call["minutes"]) and row[3:9] == \
            (int(call["cost"] * 100), call["kb_in"], call["kb_out"], int(call["date_checked"]),
             call["time"], call["address"]), (row, call)
        assert abs(D(repr(row[2])) - call["cost"]) < D("0.000001"), (row, call)
        assert row[9] == row[11] == row[12] == "integer" and row[10] in ("real", "integer"), row


def check_sqlite_month(ctx, out):
    check_months(column_rows(out, ["month", "calls", "minutes", "cost"]), ctx.doc)


def check_sqlite_nodes(ctx, out):
    check_node_list(column_rows(out, ["node", "calls", "cost"]), ctx.doc, whole=False)


def check_sqlite_total(ctx, out):
    (row,) = column_rows(out, ["calls", "minutes", "cost", "kb_in", "kb_out"])
    t = ctx.doc["totals"]
    assert (int(row[0]), int(row[1]), money(row[2]), int(row[3]), int(row[4])) == \
        sums(t, "calls", "minutes", "cost", "kb_in", "kb_out"), (row, t)


def check_pandas_csv(ctx, out):
    lines = out.rstrip("\n").split("\n")
    assert lines[0].split() == ["calls", "minutes", "cost"], lines[0]
    rows = [line.split() for line in lines[1:] if re.match(r"\d{4}-\d\d ", line)]
    assert len(rows) == len(lines) - 2, lines
    check_months(rows, ctx.doc)


def check_pandas_json(ctx, out):
    lines = out.rstrip("\n").split("\n")
    years = [line.split() for line in lines if re.match(r"\d{4} ", line)]
    assert [(int(y), int(c), money(cost)) for y, c, cost in years] == \
        [sums(r, "year", "calls", "cost") for r in ctx.doc["summary"]["by_year"]], years
    nodes = [line.split() for line in lines if re.match(r" *\d+:\d+/\d+ ", line)]
    assert [(n, int(c), money(cost)) for n, c, cost in nodes] == \
        [sums(r, "node", "calls", "cost") for r in ctx.doc["summary"]["by_node"][:10]], nodes


def check_jq_totals(ctx, out):
    assert json.loads(out, parse_float=D) == ctx.doc["totals"], out


def check_jq_nodes(ctx, out):
    check_node_list(tsv_rows(out), ctx.doc, whole=True)


def check_jq_top_nodes(ctx, out):
    got = [(n, int(c), jq_number(cost)) for n, c, cost in tsv_rows(out)]
    assert got == [sums(r, "node", "calls", "cost") for r in ctx.doc["summary"]["by_node"][:10]], got


def check_jq_top_calls(ctx, out):
    calls = ctx.doc["calls"]
    got = [(t, task, a, int(m), jq_number(c)) for t, task, a, m, c in tsv_rows(out)]
    assert [g[4] for g in got] == sorted((c["cost"] for c in calls), reverse=True)[:10], got
    pool = [(c["time"], str(c["task"]), c["address"], c["minutes"], c["cost"]) for c in calls]
    for g in got:
        assert g in pool, "no such call: %s" % (g,)
        pool.remove(g)


def sheet_rows(path):
    """The cells of the first sheet of an .ods: rows of (value type, value, text)."""
    table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
    office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    sheet = next(root.iter("{%s}table" % table))
    rows = []
    for row in sheet.iter("{%s}table-row" % table):
        cells = []
        for cell in row:
            repeat = int(cell.get("{%s}number-columns-repeated" % table, "1"))
            kind = cell.get("{%s}value-type" % office)
            value = cell.get("{%s}value" % office) or cell.get("{%s}date-value" % office)
            text = "".join(cell.itertext())
            cells += [(kind, value, text)] * min(repeat, 64)
        while cells and cells[-1][0] is None and not cells[-1][2]:
            cells.pop()
        if cells:
            rows.append(cells)
    return rows


def check_calc(ctx, out):
    path = os.path.join(ctx.top, "calls.ods")
    with zipfile.ZipFile(path) as z:
        assert b"table:formula=" not in z.read("content.xml"), "a cell holds a formula"
    rows = sheet_rows(path)
    header = [text for _, _, text in rows[0]]
    assert header[:8] == ["time", "task", "address", "minutes", "cost", "kb_in", "kb_out",
                          "date_checked"], header
    column = {name: header.index(name) for name in header}
    calls = ctx.doc["calls"]
    assert len(rows) - 1 == len(calls), (len(rows) - 1, len(calls))
    for row, call in zip(rows[1:], calls):
        kind, value, text = row[column["cost"]]
        assert kind == "float" and D(value) == call["cost"], ("cost", row, call)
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
    assert sum(D(row[column["cost"]][1]) for row in rows[1:]) == ctx.doc["totals"]["cost"]
    os.remove(os.path.join(ctx.top, "calls.ods"))


CHECKS = {
    "make-files": check_make_files,
    "sqlite-load": check_sqlite_load,
    "sqlite-month": check_sqlite_month,
    "sqlite-nodes": check_sqlite_nodes,
    "sqlite-total": check_sqlite_total,
    "pandas-csv": check_pandas_csv,
    "pandas-json": check_pandas_json,
    "jq-totals": check_jq_totals,
    "jq-nodes": check_jq_nodes,
    "jq-top-nodes": check_jq_top_nodes,
    "jq-top-calls": check_jq_top_calls,
    "calc-convert": check_calc,
    "calc-convert-column": check_calc,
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
    def __init__(self, top, doc):
        self.top = top
        self.doc = doc


def run_block(ctx, name, language, text, env, python):
    if language == "python":
        command = [python, "-"]
    else:
        command = ["bash", "-e", "-c", text]
    result = subprocess.run(command, cwd=ctx.top, env=env, capture_output=True, timeout=300,
                            input=text.encode() if language == "python" else None)
    out = result.stdout.decode("utf-8")
    errors = result.stderr.decode("utf-8", errors="replace")
    assert result.returncode == 0, "%s gave %d: %s" % (name, result.returncode, errors)
    # LibreOffice says on standard error that it found no Java, which it
    # needs for nothing here.
    if not name.startswith("calc-"):
        assert errors == "", "%s wrote on standard error: %s" % (name, errors)
    return out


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


def name_systems_as_formulas(top):
    """The sample's nodelist with every system name a formula."""
    path = os.path.join(top, "c", "net", "nodelist")
    with open(path, encoding="cp437", newline="") as f:
        lines = f.read().split("\r\n")
    for i, line in enumerate(lines):
        fields = line.split(",")
        if not line.startswith(";") and len(fields) >= 7:
            fields[2] = FORMULAS[i % len(FORMULAS)]
            lines[i] = ",".join(fields)
    with open(path, "w", encoding="cp437", newline="") as f:
        f.write("\r\n".join(lines))


def end_lines_with_cr_lf(top):
    """The CSV as the Windows build writes it."""
    path = os.path.join(top, "calls.csv")
    with open(path, "rb") as f:
        data = f.read()
    assert b"\r" not in data
    with open(path, "wb") as f:
        f.write(data.replace(b"\n", b"\r\n"))


def installation(program, source_dir, which, blocks, env_extra):
    """A fresh installation with the files made: (top, environment)."""
    base = "generated" if which == "generated" else "sample"
    top, _, env = installations.make(source_dir, base)
    try:
        env["PATH"] = os.path.dirname(os.path.abspath(program)) + os.pathsep + env["PATH"]
        if which in ("private", "amounts"):
            if which == "private":
                shutil.copy(os.path.join(source_dir, "examples", "private.log"), top)
            else:
                write_amounts_log(os.path.join(top, "private.log"))
            installations.run(program, top,
                              ["-Pprivate.log", "--csv=calls.csv", "--json=costs.json"], env)
        else:
            if which == "formulas":
                name_systems_as_formulas(top)
            _, name, language, text = blocks[0]
            ctx = Context(top, None)
            check_make_files(ctx, run_block(ctx, name, language, text, env, None))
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
    column = [text for _, _, text in rows[0]].index("cost")
    kinds = {row[column][0] for row in rows[1:]}
    assert kinds == {"string"}, "the German import took the costs as %s" % kinds
    os.remove(os.path.join(top, "calls.ods"))


def run_tool(program, source_dir, tool, blocks):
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
        for which in ("sample", "generated", "private", "amounts", "widened", "windows",
                      "formulas"):
            top, env = installation(program, source_dir, which, blocks, env_extra)
            try:
                ctx = Context(top, load_doc(top))
                if which == "widened":
                    widen(top)
                elif which == "windows":
                    end_lines_with_cr_lf(top)
                if tool == "calc" and which == "sample":
                    check_calc_needs_the_language(top, env)
                for _, name, language, text in recipes:
                    out = run_block(ctx, name, language, text, env, python)
                    try:
                        CHECKS[name](ctx, out)
                        if which == "sample" and name in outputs:
                            shown = [line.rstrip() for line in outputs[name].split("\n")]
                            assert [line.rstrip() for line in out.split("\n")] == shown, \
                                "the page shows another output"
                    except AssertionError as e:
                        raise AssertionError("%s on the %s installation: %s\n%s" %
                                             (name, which, e, out)) from None
                print("%s: %s on the %s installation" %
                      (tool, ", ".join(r[1] for r in recipes), which))
            finally:
                shutil.rmtree(top)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    program, source_dir, tool = sys.argv[1], sys.argv[2], sys.argv[3]
    if tool != "page" and tool not in PREFIXES.values():
        sys.exit("recipes.py: no tool %s (page, sqlite3, pandas, jq or calc)" % tool)
    blocks = page_blocks(source_dir)
    check_page(blocks)
    if tool == "page":
        print("%s: %d recipes, each checked, and %d outputs" %
              (PAGE, sum(1 for b in blocks if b[0] == "recipe"),
               sum(1 for b in blocks if b[0] == "output")))
        return
    run_tool(program, source_dir, tool, blocks)


if __name__ == "__main__":
    main()
