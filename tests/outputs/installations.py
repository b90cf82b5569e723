"""The installations the output tests run the program on: the sample one of
examples/ and the generated one of the golden case with calls of 1998 to
2026, each made afresh in a temporary directory; the big one of 1.1 million
calls, made once into a directory that the tests only read; and the private
log of tied nodes.

    python3 installations.py big SOURCE_DIR DIR

makes the big installation in DIR, unless DIR already holds the one that
this file makes.
"""
import datetime
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

GENERATED = "tests/golden/outputs_generated_years_1998_to_2026"
BIG_CALLS = 1100000
BIG_STAMP = "made-by"


def make(source_dir, which, big=None):
    """A fresh copy of the installation: (top directory, arguments, environment).
    The big one is not copied: its drive C: is big/c, read only."""
    top = tempfile.mkdtemp(prefix="tvxoutputs.")
    drive = os.path.join(top, "c")
    try:
        if which == "sample":
            shutil.copytree(os.path.join(source_dir, "examples", "c"), drive)
            args = ["-SALL"]
        elif which == "big":
            drive = os.path.join(big, "c")
            args = ["-SALL"]
        else:
            case = os.path.join(source_dir, GENERATED)
            shutil.copytree(os.path.join(case, "install", "c"), drive)
            subprocess.run(["/bin/sh", os.path.join(case, "generate.sh")], cwd=top, check=True)
            args = ["-SALL", "-CHNO"]
    except BaseException:
        shutil.rmtree(top)
        raise
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "TVXCOST_DRIVES": "C=" + drive, "TVX": "C:\\TARVEX", "TASK": "3"}
    return top, args, env


def run(program, top, args, env, check=True):
    result = subprocess.run([program] + args, cwd=top, env=env, capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError("tvxcost %s gave %d: %s" % (" ".join(args), result.returncode,
                                                         result.stderr.decode(errors="replace")))
    return result


def write_big(source_dir, drive):
    """The sample's configuration with the logs of tasks 1 to 4: 1.1 million
    calls of 2019 to 2024 in time order, to some 300 nodes of which a few
    take most calls, points among them, refunds and calls of 0 minutes; a
    nodelist that lists most of the nodes. The same bytes on every run."""
    rnd = random.Random(1100000)
    shutil.copytree(os.path.join(source_dir, "examples", "c", "tarvex"),
                    os.path.join(drive, "tarvex"))
    os.makedirs(os.path.join(drive, "net", "logs"))
    nets = {1: (106, 120, 3614), 2: (240, 2410, 2448, 2454), 3: (633, 640), 44: (101,)}
    nodes, nodelist = [], ["; A nodelist for the generated installation"]
    for zone, numbers in nets.items():
        nodelist.append("Zone,%d,Zone_%d_Gate,Somewhere,Gate_Keeper,-Unpublished-,9600" %
                        (zone, zone))
        for net in numbers:
            nodelist.append("Host,%d,Net_%d,Somewhere,Net_Keeper,-Unpublished-,9600" % (net, net))
            for node in sorted(rnd.sample(range(1, 400), 32)):
                nodes.append(("%d:%d/%d" % (zone, net, node), 5 + rnd.randrange(60)))
                if rnd.random() < 0.9:
                    nodelist.append(",%d,System_%d_%d,Town_%d,Sysop_%d,-Unpublished-,9600" %
                                    (node, net, node, net % 7, node))
    rnd.shuffle(nodes)
    # Few nodes take most calls, as a mailer's few uplinks do.
    weights = [1.0 / (1 + i) for i in range(len(nodes))]
    picks = rnd.choices(range(len(nodes)), weights=weights, k=BIG_CALLS)
    start = datetime.datetime(2019, 1, 1)
    span = int((datetime.datetime(2025, 1, 1) - start).total_seconds())
    seconds = sorted(rnd.randrange(span) for _ in range(BIG_CALLS))
    logs = [["Tarvex CostLog of Task %d" % task] for task in range(1, 5)]
    for i, (second, pick) in enumerate(zip(seconds, picks)):
        address, rate = nodes[pick]
        point = rnd.randrange(1, 10) if rnd.random() < 0.1 else 0
        minutes = rnd.randrange(30)
        cost = max(minutes, 1) * rate
        if i % 101 == 0:
            cost = -cost
        time = start + datetime.timedelta(seconds=second)
        logs[rnd.randrange(4)].append("%s %s.%d %d %d %d %d 1" % (
            time.strftime("%d.%m.%y %H:%M:%S"), address, point, minutes, cost,
            rnd.randrange(3000), rnd.randrange(800)))
    for task, lines in enumerate(logs, 1):
        with open(os.path.join(drive, "net", "logs", "cost%d.log" % task), "w",
                  newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")
    with open(os.path.join(drive, "net", "nodelist"), "w", newline="") as f:
        f.write("\r\n".join(nodelist) + "\r\n")


def big_stamp():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest() + "\n"


def make_big(source_dir, big):
    """The big installation in big: made anew beside it and renamed into
    place, so that a test never sees half of one."""
    try:
        with open(os.path.join(big, BIG_STAMP)) as f:
            if f.read() == big_stamp():
                return
    except OSError:
        pass
    new = tempfile.mkdtemp(prefix=os.path.basename(big) + ".", dir=os.path.dirname(big))
    try:
        write_big(source_dir, os.path.join(new, "c"))
        with open(os.path.join(new, BIG_STAMP), "w") as f:
            f.write(big_stamp())
        if os.path.exists(big):
            shutil.rmtree(big)
        os.rename(new, big)
    except BaseException:
        shutil.rmtree(new, ignore_errors=True)
        raise


# The tied nodes of write_ties_log in the program's order: the higher cost
# first, then more calls, then the address's numbers, zone, net, node.
TIE_ORDER = ["44:101/7", "1:1/3", "2:2454/12"] + [
    "1:1/1", "1:1/2", "1:1/10", "1:2/1", "1:10/1", "2:99/1", "2:100/1", "2:240/1", "2:2454/0",
    "2:2454/1", "2:2454/2", "2:2454/3", "2:2454/10", "2:2454/11", "2:2454/20", "2:2454/100",
    "3:633/1", "3:633/9", "3:633/10", "9:1/1", "10:1/1", "100:1/1"] + ["2:2454/13"]


def write_ties_log(path):
    """A private log whose nodes tie: 22 of one call of 1.00 each, whose
    order as text (2:2454/10 before 2:2454/2), as first called and as
    numbers all differ, with the cut of the 20 most costly and of a top ten
    falling among them; two of 1.00 in two calls (a refund in one), which
    come first; a point counting with its node."""
    one_call = TIE_ORDER[3:-1]
    calls = [("44:101/7", 200), ("2:2454/12", 50), ("1:1/3", 150), ("2:2454/12", 50),
             ("1:1/3", -50)]
    # First called in an order of its own, neither of text nor of numbers.
    for i in range(len(one_call)):
        node = one_call[(7 * i + 5) % len(one_call)]
        calls.append((node + (".7" if node == "2:2454/2" else ""), 100))
    calls += [("2:2454/13", 33)] * 3
    lines = ["Private CostLog of tied nodes"]
    for i, (address, cents) in enumerate(calls):
        lines.append("%02d.03.95 %02d:%02d:00 %s 1 %d 10 1 1" % (1 + i // 12, 8 + i % 12, i,
                                                                  address, cents))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "big":
        sys.exit("usage: installations.py big SOURCE_DIR DIR")
    make_big(sys.argv[2], os.path.abspath(sys.argv[3]))


if __name__ == "__main__":
    main()
