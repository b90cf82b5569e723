"""Every JSON document the tests keep or make follows doc/json-schema.json:
the golden cases' expected documents, the example of doc/json-schema.md, the
documents of the sample and the generated installations, and documents that
the schema must refuse.

    python3 validate_json.py TVXCOST SOURCE_DIR
"""
import copy
import glob
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installations  # noqa: E402
import schema  # noqa: E402


def main():
    program, source_dir = sys.argv[1], sys.argv[2]
    kept = sorted(glob.glob(os.path.join(source_dir, "tests", "golden", "*", "expected", "files",
                                         "**", "*.json"), recursive=True))
    assert kept, "no document in the golden cases"
    for path in kept:
        with open(path, encoding="utf-8") as f:
            schema.validate(source_dir, json.load(f), os.path.relpath(path, source_dir))
    # The example of doc/json-schema.md is a document of the schema it describes.
    with open(os.path.join(source_dir, "doc", "json-schema.md"), encoding="utf-8") as f:
        page = f.read()
    (example,) = re.findall(r"\n```json\n(.*?)\n```\n", page, re.S)
    example = json.loads(example)
    schema.validate(source_dir, example, "the example of doc/json-schema.md")
    assert "schema %d" % example["schema"] in page.split("\n")[0], "the page's title names another schema"
    made = []
    for which in ("sample", "generated"):
        top, args, env = installations.make(source_dir, which)
        try:
            for extra in ([], ["-A2:2454;1:", "-DF1995-01-01", "-DT2001-01-01"], ["-P" + "nothing"]):
                result = installations.run(program, top, args + extra + ["--json=costs.json"], env,
                                           check=False)
                if result.returncode != 0:
                    continue
                with open(os.path.join(top, "costs.json"), encoding="utf-8") as f:
                    doc = json.load(f)
                schema.validate(source_dir, doc, "%s %s" % (which, " ".join(extra)))
                made.append(doc)
        finally:
            shutil.rmtree(top)
    assert len(made) >= 4, "too few documents made"
    # The validator is no rubber stamp: documents that break the schema are
    # refused.
    doc = made[0]
    broken = []
    for change in (lambda d: d.__setitem__("schema", 1),
                   lambda d: d["calls"][0].pop("date_checked"),
                   lambda d: d["calls"][0].__setitem__("time", "1994-13-01T00:00:00"),
                   lambda d: d["calls"][0].__setitem__("task", "3"),
                   lambda d: d["asked"].pop("tz"),
                   lambda d: d["totals"].__setitem__("cents", 1.5),
                   lambda d: d["calls"][0].pop("cents"),
                   lambda d: d.pop("times"),
                   lambda d: d["asked"].__setitem__("tz_offset_hours", 0),
                   lambda d: d["summary"]["by_node"][0]["address"].pop("point"),
                   lambda d: d["summary"]["by_node"].extend(d["summary"]["by_node"] * 21)):
        bad = copy.deepcopy(doc)
        change(bad)
        try:
            schema.validate(source_dir, bad, "a broken document")
        except AssertionError:
            continue
        broken.append(change)
    assert not broken, "the schema took %d broken documents" % len(broken)
    print("%d kept and %d made documents follow the schema" % (len(kept), len(made)))


if __name__ == "__main__":
    main()
