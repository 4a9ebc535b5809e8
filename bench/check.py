#!/usr/bin/env python3
"""Checks the program generator over many seeds.

    check.py [--seeds 1-50] [--lines 1000] [--max] [--run] [--ada] [--build DIR]

For every seed: the generated program must compile with "Compiled OK";
with --run, vantri-run must run it to its end; with --ada, the GNAT
rendering must build and print exactly what vantri-run prints. --max checks
the largest program of each seed instead of --lines. Exits 1 on the first
failing seed and leaves its files in a temporary folder it names.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.path.join(ROOT, "bench", "gen.py")


def run(cmd, cwd, **kw):
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300, **kw)


def check_seed(seed, args, tmp):
    size = ["--max", "--compiler", args.compiler] if args.max else ["--lines", str(args.lines)]
    gen = run([sys.executable, GEN, "--seed", str(seed), *size, "-o", "p.adb"], tmp)
    if gen.returncode != 0:
        return f"generator failed: {gen.stderr.decode()[-2000:]}"
    note = gen.stderr.decode().strip()
    comp = run([args.compiler, "p.adb", "p.obj"], tmp)
    out = comp.stdout.decode("latin-1")
    if comp.returncode != 0 or "Compiled OK" not in out:
        return "not compiled:\n" + out[-1500:]
    summary = out.strip().splitlines()[-1]
    if not (args.run or args.ada):
        return None, f"{summary} {note}"
    vrun = run([args.interpreter, "p.obj"], tmp)
    if vrun.returncode != 0:
        return f"vantri-run status {vrun.returncode}: {vrun.stderr.decode()[-500:]}"
    if not args.ada:
        return None, f"{summary}, ran, {len(vrun.stdout.splitlines())} output lines"
    gen = run([sys.executable, GEN, "--seed", str(seed), *size, "--ada", "-o", "bench.adb"], tmp)
    build = run(["gnatmake", "-q", "-gnatws", "-gnatVa", "-gnato", "bench.adb"], tmp)
    if build.returncode != 0:
        return "GNAT build failed:\n" + (build.stdout + build.stderr).decode()[-1500:]
    arun = run(["./bench"], tmp)
    if arun.returncode != 0:
        return f"GNAT build's status {arun.returncode}: {arun.stderr.decode()[-500:]}"
    if arun.stdout != vrun.stdout:
        with open(os.path.join(tmp, "vantri.out"), "wb") as f:
            f.write(vrun.stdout)
        with open(os.path.join(tmp, "gnat.out"), "wb") as f:
            f.write(arun.stdout)
        return "outputs differ (vantri.out, gnat.out)"
    return None, f"{summary}, same output as GNAT ({len(vrun.stdout.splitlines())} lines)"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seeds", default="1-50")
    ap.add_argument("--lines", type=int, default=1000)
    ap.add_argument("--max", action="store_true")
    ap.add_argument("--run", action="store_true")
    ap.add_argument("--ada", action="store_true")
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    args = ap.parse_args()
    args.compiler = os.path.join(args.build, "src", "vantri")
    args.interpreter = os.path.join(args.build, "src", "interp", "vantri-run")
    first, _, last = args.seeds.partition("-")
    for seed in range(int(first), int(last or first) + 1):
        tmp = tempfile.mkdtemp(prefix=f"vantri-gen-{seed}-")
        shutil.copy(os.path.join(ROOT, "INTERP.DIC"), tmp)
        result = check_seed(seed, args, tmp)
        if isinstance(result, str):
            print(f"seed {seed}: FAILED: {result}\n  files in {tmp}")
            return 1
        print(f"seed {seed}: {result[1]}")
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
