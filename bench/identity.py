#!/usr/bin/env python3
"""Checks that a change leaves every output byte as it was.

    identity.py [--base COMMIT] [--programs N] [--jobs J] [--option OPTION]...

Builds COMMIT (default: where the working tree's branch left main, so that
work landed on main since then does not count as a difference) in a temporary folder and the working tree in
build-identity, then compiles with both the bundled examples, N generated
programs (bench/gen.py, seeds 1..N, of varied length) and, for each generated
program, two damaged copies that end in compile errors. For every source it
compares the console bytes, the exit status, the object file and its line
map; for every object file it also compares the disassembler's listing and what the
interpreter prints. An --option is given to the working tree's compiler only,
which then must write the same console on standard output as the base does
on both streams; what it adds on standard error is not compared. Exit status
0 when all agree, 1 when any differs.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(source, folder):
    subprocess.run(["cmake", "-S", source, "-B", folder, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DVANTRI_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder], check=True, stdout=subprocess.DEVNULL)
    tools = {tool: os.path.join(folder, "src", path) for tool, path in
             [("vantri", "vantri"), ("dis", "disasm/vantri-dis"), ("run", "interp/vantri-run")]}
    # A damaged program may loop for ever; a run without a limit of its own gets one.
    usage = subprocess.run([tools["run"], "--help"], capture_output=True)
    tools["steps"] = ["--steps", "20000000"] if b"--steps" in usage.stdout + usage.stderr else []
    return tools


def damaged(text, rng):
    """The program with one line dropped and one character changed."""
    lines = text.split("\n")
    del lines[rng.randrange(len(lines))]
    text = "\n".join(lines)
    at = rng.randrange(len(text))
    return text[:at] + rng.choice("();:=+-*/<>'\"#@x1 ") + text[at + 1:]


def sources(count):
    """(name, text) of every source the check compiles."""
    examples = os.path.join(ROOT, "examples")
    for name in sorted(os.listdir(examples)):
        if name.endswith(".adb"):
            with open(os.path.join(examples, name)) as f:
                yield name, f.read()
    gen = os.path.join(ROOT, "bench", "gen.py")
    for seed in range(1, count + 1):
        lines = 40 + seed * 37 % 900
        text = subprocess.run([sys.executable, gen, "--seed", str(seed), "--lines", str(lines)],
                              check=True, capture_output=True, text=True).stdout
        yield f"gen{seed}.adb", text
        rng = random.Random(seed)
        for variant in ("a", "b"):
            yield f"gen{seed}{variant}.adb", damaged(text, rng)


def outputs(tools, folder, name, text, options=()):
    """Everything a compilation of `text` with `options` shows, run inside `folder`."""
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)
    obj = name[:-4] + ".obj"
    compiled = subprocess.run([tools["vantri"], *options, name, obj], cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    result = {"console": compiled.stdout + (b"" if options else compiled.stderr), "status": compiled.returncode}
    path = os.path.join(folder, obj)
    if os.path.exists(path):
        with open(path, "rb") as f:
            result["object"] = f.read()
        if os.path.exists(path + ".map"):
            with open(path + ".map", "rb") as f:
                result["map"] = f.read()
        listing = subprocess.run([tools["dis"], obj], cwd=folder, capture_output=True, timeout=60)
        result["listing"] = (listing.stdout, listing.stderr, listing.returncode)
        run = subprocess.run([tools["run"], *tools["steps"], obj], cwd=folder, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
        result["run"] = (run.stdout, run.stderr, run.returncode)
    return result


def workspace(parent, label):
    folder = os.path.join(parent, label)
    os.makedirs(os.path.join(folder, "examples"))
    shutil.copy(os.path.join(ROOT, "INTERP.DIC"), folder)
    shutil.copy(os.path.join(ROOT, "examples", "greeting.inc"), os.path.join(folder, "examples"))
    shutil.copy(os.path.join(ROOT, "examples", "greeting.inc"), folder)
    return folder


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--base")
    ap.add_argument("--programs", type=int, default=300)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--option", action="append", default=[])
    args = ap.parse_args()
    if args.base is None:
        args.base = subprocess.run(["git", "-C", ROOT, "merge-base", "main", "HEAD"], check=True,
                                   capture_output=True, text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as tmp:
        base_tree = os.path.join(tmp, "base")
        os.makedirs(base_tree)
        archive = subprocess.run(["git", "-C", ROOT, "archive", args.base],
                                 check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", base_tree], input=archive, check=True)
        base = build(base_tree, os.path.join(base_tree, "build"))
        new = build(ROOT, os.path.join(ROOT, "build-identity"))
        before, after = workspace(tmp, "before"), workspace(tmp, "after")
        cases = list(sources(args.programs))

        def compare(case):
            name, text = case
            old = outputs(base, before, name, text)
            now = outputs(new, after, name, text, args.option)
            return name, [key for key in sorted(set(old) | set(now)) if old.get(key) != now.get(key)]

        differing = 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for name, keys in pool.map(compare, cases):
                if keys:
                    differing += 1
                    print(f"{name}: {', '.join(keys)} differ")
        objects = sum(1 for name, _ in cases)
        print(f"{objects} sources compared with {args.base}: "
              f"{'all identical' if differing == 0 else f'{differing} differ'}")
        return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
