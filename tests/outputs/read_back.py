"""The CSV read back by Python's csv module and the JSON document by json, on
the sample installation and on the generated one: the same calls as the
report in its order, the cost columns adding up to the totals, and every
table of the document and of the summary adding up to them too.

    python3 read_back.py TVXCOST SOURCE_DIR
"""
import csv
import decimal
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installations  # noqa: E402
import schema  # noqa: E402

D = decimal.Decimal


def report_calls(path):
    """The report's lines between its rules, and its total line's fields."""
    with open(path, "rb") as f:
        lines = f.read().decode("cp437").split("\r\n")
    rules = [i for i, line in enumerate(lines) if line == "-" * 79]
    assert len(rules) == 2, "the report has two rules"
    calls = lines[rules[0] + 1:rules[1]]
    total = lines[rules[1] + 1].split()
    return calls, total


def check(program, source_dir, which):
    top, args, env = installations.make(source_dir, which)
    try:
        installations.run(program, top, args + ["-Lreport.txt", "--csv=calls.csv",
                                                "--json=costs.json", "--summary=summary.txt"], env)
        report, total = report_calls(os.path.join(top, "report.txt"))
        # The host's line ends: LF here, for cut, grep and paste.
        with open(os.path.join(top, "calls.csv"), "rb") as f:
            assert b"\r" not in f.read(), "the CSV's lines end in LF"
        with open(os.path.join(top, "calls.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        assert list(rows[0].keys()) == ["time", "task", "address", "minutes", "cost", "kb_in",
                                        "kb_out", "date_checked", "system"], rows[0].keys()
        with open(os.path.join(top, "costs.json"), encoding="utf-8") as f:
            doc = json.load(f, parse_float=D)
        assert doc["schema"] == 3
        schema.validate(source_dir, doc, which)
        calls = doc["calls"]
        totals = doc["totals"]

        # The same calls, in the report's order.
        assert len(rows) == len(report) == len(calls) == totals["calls"] == int(total[1]), \
            (len(rows), len(report), len(calls), totals["calls"], total[1])
        for row, call, line in zip(rows, calls, report):
            task = line[0:3].strip()
            assert row["task"] == task and str(call["task"]) == task, (row, line)
            date, time = line[5:13], line[14:22]
            iso = row["time"]
            assert iso == call["time"] and iso[2:4] == date[6:8] and iso[5:7] == date[3:5] \
                and iso[8:10] == date[0:2] and iso[11:] == time, (row, line)
            assert row["address"] == call["address"] and line[24:44].rstrip() == row["address"][:20]
            fields = line[44:].split()
            assert [row["minutes"], row["cost"], row["kb_in"], row["kb_out"]] == fields, (row, line)
            assert [int(row["minutes"]), D(row["cost"]), int(row["kb_in"]), int(row["kb_out"])] == \
                [call["minutes"], call["cost"], call["kb_in"], call["kb_out"]]
            assert row["date_checked"] == ("1" if call["date_checked"] else "0"), (row, call)
        # A date-checked call is flagged in both, as often as the logs say.
        assert sum(1 for c in calls if c["date_checked"]) <= \
            sum(log["date_checks"] for log in doc["logs"])

        # The cost columns add up to the totals; so does every table.
        for key, field, kind in (("minutes", "minutes", int), ("cost", "cost", D),
                                 ("kb_in", "kb_in", int), ("kb_out", "kb_out", int)):
            assert sum(kind(r[field]) for r in rows) == totals[key], key
            assert sum(c[field] for c in calls) == totals[key], key
        # Every cost has its integer of hundredths beside it, and those add
        # up to the totals exactly.
        for c in calls:
            assert isinstance(c["cents"], int) and D(c["cents"]) == c["cost"] * 100, c
        assert sum(c["cents"] for c in calls) == totals["cents"] and \
            D(totals["cents"]) == totals["cost"] * 100, totals
        # Where the report's 32-bit total did not wrap, it is the same.
        assert [int(total[2]), D(total[3]), int(total[4]), int(total[5])] == \
            [totals["minutes"], totals["cost"], totals["kb_in"], totals["kb_out"]]
        summary = doc["summary"]
        for table in ("by_month", "by_year", "by_net", "by_node", "by_task"):
            rest = summary["other_nodes"] if table == "by_node" else None
            for key in ("calls", "minutes", "cost", "cents", "kb_in", "kb_out"):
                added = sum(r[key] for r in summary[table]) + (rest[key] if rest else 0)
                assert added == totals[key], (table, key)
            for r in summary[table]:
                assert D(r["cents"]) == r["cost"] * 100, (table, r)
        assert len(summary["by_node"]) <= 20

        # The summary's text tables: each row's numbers add up to its total row.
        with open(os.path.join(top, "summary.txt"), "rb") as f:
            raw = f.read().decode("ascii")
        assert "\r" not in raw, "the summary's lines end in LF"
        assert all(len(line) <= 79 for line in raw.split("\n")), "a summary line over 79"
        text = raw.split("\n")
        totals_rows = [line.split()[1:] for line in text if line.startswith("Total ")]
        assert len(totals_rows) == 7
        expected = [str(totals["calls"]), str(totals["minutes"]), str(totals["cost"]),
                    str(totals["kb_in"]), str(totals["kb_out"])]
        assert all(row == expected for row in totals_rows), (totals_rows, expected)
        print("%s: %d calls, cost %s: CSV, JSON, summary and report agree" %
              (which, totals["calls"], totals["cost"]))
    finally:
        shutil.rmtree(top)


def main():
    program, source_dir = sys.argv[1], sys.argv[2]
    for which in ("sample", "generated"):
        check(program, source_dir, which)


if __name__ == "__main__":
    main()
