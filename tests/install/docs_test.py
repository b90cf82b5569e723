"""The CSV header that the README and the manual page state is the program's
own: the built program writes the CSV of the sample installation to standard
output, and its first line must stand in README.md and in doc/tvxcost.1.in
(roff escapes read as plain text), and no other list of those column names
may stand in either.

    python3 docs_test.py TVXCOST SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile


def program_header(program, source_dir):
    """The first line of the CSV that the program writes of the sample."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "TVXCOST_DRIVES": "C=" + os.path.join(source_dir, "examples", "c"),
           "TVX": "C:\\TARVEX"}
    with tempfile.TemporaryDirectory(prefix="tvxdocs.") as work:
        result = subprocess.run([program, "-SALL", "--csv=-", "--quiet"], cwd=work, env=env,
                                capture_output=True)
    if result.returncode != 0:
        raise SystemExit("tvxcost -SALL --csv=- gave %d: %s"
                         % (result.returncode, result.stderr.decode(errors="replace")))
    header = result.stdout.decode("utf-8").splitlines()[0]
    if not re.fullmatch(r"[a-z_]+(,[a-z_]+)+", header):
        raise SystemExit("the program's first CSV line is no header: %r" % header)
    return header


def plain_roff(text):
    """The manual's text with the escapes that stand inside a word read plainly:
    \\- as -, and \\%, \\&, \\c and the font changes taken out."""
    text = text.replace("\\-", "-")
    text = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", text)
    for escape in ("\\%", "\\&", "\\c"):
        text = text.replace(escape, "")
    return text


def check(name, text, header):
    """The faults of one document: the header missing, or another list of the
    header's column names (two or more of them joined by commas)."""
    columns = set(header.split(","))
    faults = []
    lists = re.findall(r"(?<![\w,])[A-Za-z_]\w*(?:,[A-Za-z_]\w*)+(?!\w)", text)
    stated = 0
    for found in lists:
        names = found.split(",")
        if len(columns.intersection(names)) < 2:
            continue
        if found == header:
            stated += 1
        else:
            faults.append("%s holds a list of the CSV's columns that is not the program's "
                          "header:\n  %s\n  the program's: %s" % (name, found, header))
    if stated == 0:
        faults.append("%s does not state the CSV header %s" % (name, header))
    return faults


def main():
    program, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    header = program_header(program, source_dir)
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(source_dir, "doc", "tvxcost.1.in"), encoding="utf-8") as f:
        manual = plain_roff(f.read())
    faults = check("README.md", readme, header) + check("doc/tvxcost.1.in", manual, header)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("README.md and doc/tvxcost.1.in state the program's CSV header: " + header)
    return 0


if __name__ == "__main__":
    sys.exit(main())
