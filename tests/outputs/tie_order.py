"""Nodes of equal cost and calls in one order wherever the program ranks
them: the node table of --summary, the JSON document's by_node and the node
table of --html, each the 20 most costly of the tied private log in the
order written out in installations.TIE_ORDER (cost, calls, then the
address's numbers), and the same six nodes after them.

    python3 tie_order.py TVXCOST SOURCE_DIR
"""
import decimal
import html
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installations  # noqa: E402

D = decimal.Decimal
NODE = r"\d+:\d+/\d+"


def summary_nodes(text):
    """The node table's rows of the summary, and its row of the other nodes."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Node "))
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("Total "))
    rows = [line.split() for line in lines[start + 2:end]]
    nodes = [(r[0], int(r[1]), D(r[3])) for r in rows if re.fullmatch(NODE, r[0])]
    (other,) = [r for r in rows if r[0] == "Other"]
    return nodes, (int(other[1]), int(other[3]), D(other[5]))


def page_nodes(text):
    """The node table's rows of the page, and its row of the other nodes."""
    section = text[text.index("<h2>By node"):]
    section = section[:section.index("</table>")]
    cells = [[html.unescape(re.sub(r"<span.*?</span>", "", c)) for c in
              re.findall(r"<td>(.*?)</td>", row)] for row in re.findall(r"<tr[^>]*>(.*?)</tr>", section)
             if "<td>" in row]
    nodes = [(r[0], int(r[1]), D(r[3])) for r in cells if re.fullmatch(NODE, r[0])]
    (other,) = [r for r in cells if r[0].startswith("Other ")]
    return nodes, (int(other[0].split()[1]), int(other[1]), D(other[3]))


def main():
    program, source_dir = sys.argv[1], sys.argv[2]
    top, _, env = installations.make(source_dir, "sample")
    try:
        installations.write_ties_log(os.path.join(top, "ties.log"))
        installations.run(program, top, ["-Pties.log", "--summary=summary.txt",
                                         "--json=costs.json", "--html=costs.html"], env)
        with open(os.path.join(top, "costs.json"), encoding="utf-8") as f:
            doc = json.load(f, parse_float=D)
        with open(os.path.join(top, "summary.txt"), encoding="ascii") as f:
            summary = summary_nodes(f.read())
        with open(os.path.join(top, "costs.html"), encoding="utf-8") as f:
            page = page_nodes(f.read())
    finally:
        shutil.rmtree(top)
    by_node = doc["summary"]["by_node"]
    other = doc["summary"]["other_nodes"]
    document = ([(r["node"], r["calls"], r["cost"]) for r in by_node],
                (other["nodes"], other["calls"], other["cost"]))
    order = installations.TIE_ORDER
    assert [n for n, _, _ in document[0]] == order[:20], document[0]
    assert document[1] == (len(order) - 20, 8, D("5.99")), document[1]
    assert summary == document, ("the summary", summary, document)
    assert page == document, ("the page", page, document)
    # The address's numbers of each row, in the order of its text.
    for row in by_node:
        a = row["address"]
        assert "%d:%d/%d" % (a["zone"], a["net"], a["node"]) == row["node"] and a["point"] == 0, row
    print("%d tied nodes in one order in the summary, the document and the page" % len(order))


if __name__ == "__main__":
    main()
