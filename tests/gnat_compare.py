#!/usr/bin/env python3
"""Runs generated programs under vantri-run and under GNAT and compares what they print.

    gnat_compare.py --vantri PATH --run PATH [--seeds 1-120,187] [--jobs N] [--keep]

For every seed, bench/gen.py renders one program twice, for Vantri and for
GNAT. The Vantri rendering is compiled with vantri and the shipped
INTERP.DIC and run with vantri-run; the GNAT rendering is built with
gnatmake and run. Both must end normally and print the same bytes.

The generator keeps every value within 16 bits, so Vantri's wrapping never
shows. GNAT builds with its checks on (overflow, index, range, validity): a
generator fault that leaves the ranges it promises then stops the GNAT build
with an exception, or shows as a different output where Vantri wrapped.

The seeds vary the program's size; every twentieth seed takes the largest
program whose code still fits in the code area. Seeds 187, 246 and 811 once
made lines longer than the compiler's 255 characters, which the generator now
avoids, so they run besides 1 .. 120.

Besides, the programs of tests/data/input, which read their input to its
end (with END_OF_FILE, GETINT, GETCHAR and END_OF_LINE), are run with each
of a table of inputs, ending with and without a line end, with empty lines
at the end, or empty; each is written once for Vantri and once for GNAT
(tests/data/input/gnat). Both must print the same, and either both end
normally or both fail.

Exits 0 when every seed and every input agrees, 1 on a mismatch or failure (each one printed
with its seed and both outputs). gnat_compare.sh runs it when python3 and
gnatmake are there.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.path.join(ROOT, "bench", "gen.py")
DICTIONARY = os.path.join(ROOT, "INTERP.DIC")
SHOWN = 3000   # characters of each output printed on a mismatch


def size_args(seed, vantri):
    """A size that differs between seeds: from 150 to 2,500 lines, or the largest."""
    if seed % 20 == 0:
        return ["--max", "--compiler", vantri, "--dictionary", DICTIONARY]
    return ["--lines", str(150 + (seed * 7919) % 2351)]


INPUT_PROGRAMS = os.path.join(ROOT, "tests", "data", "input")
INPUTS = ["", "\n", "\n\n", "12 3", "12 3\n", "12\n-3\n\n", "12 3\n\n\n", "\n7", "ab\ncd",
          "ab\ncd\n", "ab\n\n", "\nab\n"]


def run(cmd, cwd, timeout=120, stdin=subprocess.DEVNULL):
    return subprocess.run(cmd, cwd=cwd, stdin=stdin, capture_output=True, timeout=timeout)


def text(data):
    shown = data.decode("latin-1")
    return shown if len(shown) <= SHOWN else shown[:SHOWN] + f"\n... ({len(shown)} characters in all)"


def generate(seed, args, tmp, *extra):
    gen = run([sys.executable, GEN, "--seed", str(seed), *size_args(seed, args.vantri), *extra], tmp, 300)
    if gen.returncode != 0:
        raise RuntimeError("gen.py failed:\n" + text(gen.stderr))


def vantri_output(seed, args, tmp):
    generate(seed, args, tmp, "-o", "p.adb")
    comp = run([args.vantri, "p.adb", "p.obj"], tmp)
    listing = comp.stdout.decode("latin-1")
    if comp.returncode != 0 or "Compiled OK" not in listing:
        raise RuntimeError(f"vantri status {comp.returncode}:\n" + listing[-SHOWN:])
    prog = run([args.run, "p.obj"], tmp)
    if prog.returncode != 0:
        raise RuntimeError(f"vantri-run status {prog.returncode}: " + text(prog.stderr)
                           + "\noutput so far:\n" + text(prog.stdout))
    return prog.stdout


def gnat_output(seed, args, tmp):
    generate(seed, args, tmp, "--ada", "-o", "bench.adb")
    build = run(["gnatmake", "-q", "-gnatws", "-gnato", "-gnatVa", "bench.adb"], tmp, 300)
    if build.returncode != 0:
        raise RuntimeError("gnatmake failed:\n" + text(build.stdout + build.stderr))
    prog = run([os.path.join(tmp, "bench")], tmp)
    if prog.returncode != 0:
        raise RuntimeError(f"the GNAT build's status {prog.returncode}: " + text(prog.stderr)
                           + "\noutput so far:\n" + text(prog.stdout))
    return prog.stdout


def check(seed, args):
    """None when both agree, else what went wrong."""
    tmp = tempfile.mkdtemp(prefix=f"vantri-gnat-{seed}-")
    shutil.copy(DICTIONARY, tmp)
    try:
        ours = vantri_output(seed, args, tmp)
        theirs = gnat_output(seed, args, tmp)
        if ours == theirs:
            return None
        return ("outputs differ\n--- vantri-run:\n" + text(ours) + "\n--- GNAT:\n" + text(theirs)
                + "\n--- first difference at byte " + str(first_difference(ours, theirs)))
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    finally:
        if args.keep:
            print(f"seed {seed}: files in {tmp}", flush=True)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


def check_inputs(args):
    """What went wrong with the input programs, one line each."""
    faults = []
    with tempfile.TemporaryDirectory(prefix="vantri-gnat-input-") as tmp:
        shutil.copy(DICTIONARY, tmp)
        programs = sorted(name[:-4] for name in os.listdir(INPUT_PROGRAMS) if name.endswith(".adb"))
        for name in programs:
            shutil.copy(os.path.join(INPUT_PROGRAMS, "gnat", name + ".adb"), tmp)
            build = run(["gnatmake", "-q", "-gnatws", "-gnato", name + ".adb"], tmp, 300)
            comp = run([args.vantri, os.path.join(INPUT_PROGRAMS, name + ".adb"), name + ".obj"], tmp)
            if build.returncode != 0 or comp.returncode != 0:
                faults.append(f"{name}: does not build:\n" + text(build.stdout + build.stderr + comp.stdout))
                continue
            for given in INPUTS:
                with open(os.path.join(tmp, "input"), "w+b") as stdin:
                    stdin.write(given.encode())
                    outcomes = []
                    for command in ([args.run, name + ".obj"], [os.path.join(tmp, name)]):
                        stdin.seek(0)
                        outcomes.append(run(command, tmp, stdin=stdin))
                ours, theirs = outcomes
                if ours.stdout != theirs.stdout or (ours.returncode == 0) != (theirs.returncode == 0):
                    faults.append(f"{name} on {given!r}: vantri-run {ours.returncode} {text(ours.stdout)!r}, "
                                  f"GNAT {theirs.returncode} {text(theirs.stdout)!r}")
    return faults


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def cpus():
    """The processors this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def seeds(listed):
    """The seeds of a list such as 1-120,187."""
    chosen = []
    for part in listed.split(","):
        first, _, last = part.partition("-")
        chosen += range(int(first), int(last or first) + 1)
    return chosen


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--vantri", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--seeds", default="1-120")
    ap.add_argument("--jobs", type=int, default=cpus())
    ap.add_argument("--keep", action="store_true", help="keep each seed's files")
    args = ap.parse_args()
    args.vantri, args.run = os.path.abspath(args.vantri), os.path.abspath(args.run)
    faults = check_inputs(args)
    for fault in faults:
        print("FAILED: " + fault, flush=True)
    print(f"{len(INPUTS)} inputs to the programs of tests/data/input: {len(faults)} differ")
    failed = 0
    chosen = seeds(args.seeds)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, fault in zip(chosen, pool.map(lambda s: check(s, args), chosen)):
            if fault:
                failed += 1
                print(f"seed {seed}: FAILED: {fault}\n", flush=True)
    print(f"{len(chosen) - failed} of {len(chosen)} seeds print the same under vantri-run and GNAT")
    return 1 if failed or faults else 0


if __name__ == "__main__":
    sys.exit(main())
