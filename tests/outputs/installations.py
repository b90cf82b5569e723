"""The installations the output tests run the program on: the sample one of
examples/ and the generated one of the golden case with calls of 1998 to
2026, each made afresh in a temporary directory."""
import os
import shutil
import subprocess
import tempfile

GENERATED = "tests/golden/outputs_generated_years_1998_to_2026"


def make(source_dir, which):
    """A fresh copy of the installation: (top directory, arguments, environment)."""
    top = tempfile.mkdtemp(prefix="tvxoutputs.")
    if which == "sample":
        shutil.copytree(os.path.join(source_dir, "examples", "c"), os.path.join(top, "c"))
        args = ["-SALL"]
    else:
        case = os.path.join(source_dir, GENERATED)
        shutil.copytree(os.path.join(case, "install", "c"), os.path.join(top, "c"))
        subprocess.run(["/bin/sh", os.path.join(case, "generate.sh")], cwd=top, check=True)
        args = ["-SALL", "-CHNO"]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "TVXCOST_DRIVES": "C=" + os.path.join(top, "c"), "TVX": "C:\\TARVEX", "TASK": "3"}
    return top, args, env


def run(program, top, args, env, check=True):
    result = subprocess.run([program] + args, cwd=top, env=env, capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError("tvxcost %s gave %d: %s" % (" ".join(args), result.returncode,
                                                         result.stderr.decode(errors="replace")))
    return result
