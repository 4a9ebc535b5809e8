#!/usr/bin/env python3
"""vantri-run beside Lua 5.4, LuaJIT, Python 3 and C on the programs of this folder.

    bench/vm/run.py [--runs N] [--before VANTRI-RUN] [--build DIR]

Every program is written four times (NAME.adb, NAME.lua, NAME.py, NAME.c) to
print the same text; NAME.lua runs under Lua 5.4 and under LuaJIT, both its
interpreter alone (luajit -joff) and with its compiler. The script installs
what it needs when it is missing (lua5.4, luajit, hyperfine, valgrind, gcc,
cmake, ninja), builds Vantri (release) in build-bench, checks that every
rendering of every program prints the same, then prints markdown tables:

  * medians of N runs under hyperfine, run side by side, with the ratios of
    vantri-run to Lua 5.4, LuaJIT's interpreter, LuaJIT, Python and C and
    their geometric means;
  * host instructions per executed instruction, from callgrind: the
    difference of two runs stopped by --steps, so the start-up cancels out;
  * host instructions of a call and its return: two programs, written here,
    loop CALL_LOOPS times over the calls of an empty procedure without
    parameters, one calling it twice in the loop and one once, and are
    otherwise the same; the difference of their whole runs under callgrind,
    divided by CALL_LOOPS, is one call (CALL2) and its return (RET) with
    the frame built and taken down, start-up and loop cancelled out;
  * the start-up, running an empty program;
  * the targets.

--before VANTRI-RUN measures another build of vantri-run (an older one) in
the same runs, for a before-and-after comparison; the start-up target is
judged against it. Exit status 0 when every target is met, 1 otherwise.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(ROOT, "bench", "vm")
PROGRAMS = ["fib", "sieve", "arith", "chars", "outparams", "dispatch"]
# The array loop and the arithmetic loop have the tighter target.
TIGHT = {"sieve", "arith"}
NO_LIMIT = str(1 << 40)  # a step limit no program reaches
FIRST_STOP, SECOND_STOP = 1_000_000, 5_000_000  # the two --steps of callgrind
CALL_LOOPS = 30_000  # the loops of the two call programs; INTEGER holds up to 32,767


def call_program(calls):
    body = "".join("      P;\n" for _ in range(calls))
    return ("procedure Calls is\n   procedure P is\n   begin\n      null;\n   end;\nbegin\n"
            f"   for I in 1 .. {CALL_LOOPS} loop\n{body}   end loop;\nend;\n")


def run(cmd, cwd=None, **kw):
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, **kw)


def install_missing():
    tools = {"cmake": "cmake", "ninja": "ninja-build", "g++": "g++", "gcc": "gcc",
             "lua5.4": "lua5.4", "luajit": "luajit", "hyperfine": "hyperfine", "valgrind": "valgrind"}
    need = [package for tool, package in tools.items() if shutil.which(tool) is None]
    if need:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-q"], check=True, env=env, stdout=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "-q", *need], check=True, env=env, stdout=sys.stderr)


def python_interpreter():
    # The system's interpreter, not a wrapper script with a start-up of its own.
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else shutil.which("python3")


def build(folder):
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVANTRI_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "src", "vantri"), os.path.join(folder, "src", "interp", "vantri-run")


def prepare(work, compiler):
    shutil.copy(os.path.join(ROOT, "INTERP.DIC"), work)
    with open(os.path.join(work, "empty.adb"), "w") as f:
        f.write("procedure Empty is begin null; end;\n")
    for calls in (1, 2):
        with open(os.path.join(work, f"calls{calls}.adb"), "w") as f:
            f.write(call_program(calls))
    for name in PROGRAMS + ["empty", "calls1", "calls2"]:
        source = os.path.join(HERE, name + ".adb")
        if os.path.exists(source):
            shutil.copy(source, work)
        compiled = run([compiler, name + ".adb", name + ".obj"], cwd=work)
        if compiled.returncode != 0:
            sys.exit(f"bench/vm: {name}.adb does not compile:\n{compiled.stdout.decode()[-1500:]}")
    for name in PROGRAMS:
        subprocess.run(["gcc", "-O2", "-o", os.path.join(work, name + ".native"),
                        os.path.join(HERE, name + ".c")], check=True)


def commands(name, work, runners, python):
    obj = os.path.join(work, name + ".obj")
    cmds = {label: [path, "--steps", NO_LIMIT, obj] for label, path in runners.items()}
    cmds["Lua"] = ["lua5.4", os.path.join(HERE, name + ".lua")]
    cmds["LuaJIT -joff"] = ["luajit", "-joff", os.path.join(HERE, name + ".lua")]
    cmds["LuaJIT"] = ["luajit", os.path.join(HERE, name + ".lua")]
    cmds["Python"] = [python, os.path.join(HERE, name + ".py")]
    cmds["C"] = [os.path.join(work, name + ".native")]
    return cmds


def check_outputs(name, cmds):
    outputs = {}
    for label, cmd in cmds.items():
        done = run(cmd)
        if done.returncode != 0:
            sys.exit(f"bench/vm: {name} under {label} failed: {done.stderr.decode()[-500:]}")
        outputs[label] = done.stdout
    if len(set(outputs.values())) != 1:
        shown = "\n".join(f"  {label}: {out!r}" for label, out in outputs.items())
        sys.exit(f"bench/vm: the renderings of {name} print different texts:\n{shown}")


def medians_ms(cmds, runs, work):
    report = os.path.join(work, "hyperfine.json")
    names = [arg for label in cmds for arg in ("-n", label)]
    lines = [" ".join(cmd) for cmd in cmds.values()]
    subprocess.run(["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", report,
                    *names, *lines], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        results = json.load(f)["results"]
    return {r["command"]: r["median"] * 1000 for r in results}


def callgrind(cmd, work):
    out = os.path.join(work, "callgrind.out")
    run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, *cmd])
    with open(out) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    sys.exit("bench/vm: callgrind gave no summary for " + " ".join(cmd))


def stops_at_limit(runner, obj, steps):
    done = run([runner, "--steps", str(steps), obj])
    return done.returncode == 1 and b"step limit" in done.stderr


def host_per_instruction(runner, obj, work):
    if not stops_at_limit(runner, obj, SECOND_STOP):
        sys.exit(f"bench/vm: {obj} ends before {SECOND_STOP} instructions")
    first = callgrind([runner, "--steps", str(FIRST_STOP), obj], work)
    second = callgrind([runner, "--steps", str(SECOND_STOP), obj], work)
    return (second - first) / (SECOND_STOP - FIRST_STOP)


def call_and_return(runner, work):
    once, twice = (callgrind([runner, os.path.join(work, f"calls{n}.obj")], work) for n in (1, 2))
    return (twice - once) / CALL_LOOPS


def executed_instructions(runner, obj):
    # The least step limit that lets the program end.
    high = SECOND_STOP
    while stops_at_limit(runner, obj, high):
        high *= 2
    low = high // 2
    while high - low > 1:
        middle = (low + high) // 2
        if stops_at_limit(runner, obj, middle):
            low = middle
        else:
            high = middle
    return high


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--before", help="another vantri-run to measure beside this one")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    install_missing()
    python = python_interpreter()
    compiler, runner = build(args.build)
    runners = {"vantri-run": runner}
    if args.before:
        runners["before"] = os.path.abspath(args.before)
    work = tempfile.mkdtemp()
    try:
        prepare(work, compiler)
        rows = {}
        for name in PROGRAMS:
            cmds = commands(name, work, runners, python)
            check_outputs(name, cmds)
            obj = os.path.join(work, name + ".obj")
            rows[name] = {
                "ms": medians_ms(cmds, args.runs, work),
                "steps": executed_instructions(runner, obj),
                "host": {label: host_per_instruction(path, obj, work) for label, path in runners.items()},
            }
        empty = os.path.join(work, "empty.obj")
        startup = {label: (callgrind([path, empty], work),
                           medians_ms({label: [path, empty]}, max(args.runs, 30), work)[label])
                   for label, path in runners.items()}
        calls = {label: call_and_return(path, work) for label, path in runners.items()}
    finally:
        shutil.rmtree(work)
    sys.exit(report(rows, startup, calls, runners, args.runs))


# The other renderings, as the table heads them, and the label of each ratio.
OTHERS = [("Lua", "Lua 5.4", "/Lua"), ("LuaJIT -joff", "LuaJIT -joff", "/LuaJIT -joff"),
          ("LuaJIT", "LuaJIT", "/LuaJIT"), ("Python", "Python 3", "/Python"), ("C", "C -O2", "/C")]
# Those that the older build is compared with too.
BEFORE_OTHERS = ["Lua", "LuaJIT -joff", "Python"]


def report(rows, startup, calls, runners, runs):
    before = "before" in runners
    print(f"## vantri-run beside Lua 5.4, LuaJIT, Python 3 and C (median of {runs} runs, ms)")
    print()
    head = "| Program | Instructions executed | vantri-run |" + (" before |" if before else "")
    head += "".join(f" {title} |" for _, title, _ in OTHERS)
    head += "".join(f" {ratio} |" for _, _, ratio in OTHERS)
    if before:
        head += "".join(f" before{ratio} |" for key, _, ratio in OTHERS if key in BEFORE_OTHERS)
    print(head)
    print("|---" + "|--:" * (head.count("|") - 2) + "|")
    ratios = {key: [] for key, _, _ in OTHERS}
    ratios.update({"b" + key: [] for key in BEFORE_OTHERS})
    for name, row in rows.items():
        ms = row["ms"]
        cells = [name, f"{row['steps']:,}", f"{ms['vantri-run']:.1f}"]
        if before:
            cells.append(f"{ms['before']:.1f}")
        cells += [f"{ms[key]:.1f}" for key, _, _ in OTHERS]
        for key, _, _ in OTHERS:
            ratios[key].append(ms["vantri-run"] / ms[key])
            cells.append(f"{ratios[key][-1]:.2f}")
        if before:
            for key in BEFORE_OTHERS:
                ratios["b" + key].append(ms["before"] / ms[key])
                cells.append(f"{ratios['b' + key][-1]:.2f}")
        print("| " + " | ".join(cells) + " |")
    mean = {key: geomean(values) for key, values in ratios.items() if values}
    blank = len(OTHERS) + (2 if before else 1)
    cells = ["geometric mean"] + [""] * blank + [f"{mean[key]:.2f}" for key, _, _ in OTHERS]
    if before:
        cells += [f"{mean['b' + key]:.2f}" for key in BEFORE_OTHERS]
    print("| " + " | ".join(cells) + " |")

    print()
    print("## Host instructions per executed instruction (callgrind, "
          f"runs stopped at {FIRST_STOP:,} and {SECOND_STOP:,})")
    print()
    print("| Program | vantri-run |" + (" before |" if before else ""))
    print("|---|--:|" + ("--:|" if before else ""))
    for name, row in rows.items():
        print(f"| {name} | {row['host']['vantri-run']:.1f} |" + (f" {row['host']['before']:.1f} |" if before else ""))

    print()
    print(f"## A call and its return (callgrind, {CALL_LOOPS:,} more calls of an empty procedure)")
    print()
    print("| Build | Host instructions |")
    print("|---|--:|")
    for label, cost in calls.items():
        print(f"| {label} | {cost:.1f} |")

    print()
    print("## Start-up: an empty program")
    print()
    print("| Build | Host instructions | ms |")
    print("|---|--:|--:|")
    for label, (instructions, ms) in startup.items():
        print(f"| {label} | {instructions:,} | {ms:.2f} |")

    host = {name: row["host"]["vantri-run"] for name, row in rows.items()}
    worst = max(host, key=host.get)
    tight = max(TIGHT, key=host.get)
    slowest = max(rows, key=lambda n: rows[n]["ms"]["vantri-run"] / rows[n]["ms"]["Python"])
    slowest_ratio = rows[slowest]["ms"]["vantri-run"] / rows[slowest]["ms"]["Python"]
    targets = [
        ("host instructions per instruction, fib", f"{host['fib']:.1f}", "at most 14", host["fib"] <= 14),
        ("host instructions per instruction, every program", f"{host[worst]:.1f} ({worst})", "at most 15",
         host[worst] <= 15),
        ("the same on the array and arithmetic loops", f"{host[tight]:.1f} ({tight})", "at most 12",
         host[tight] <= 12),
        ("faster than Python 3 on every program", f"{slowest_ratio:.2f} ({slowest})", "below 1",
         slowest_ratio < 1),
        ("against Python 3, geometric mean", f"{mean['Python']:.2f}", "at most 0.5", mean["Python"] <= 0.5),
        ("against Lua 5.4, geometric mean", f"{mean['Lua']:.2f}", "at most 2", mean["Lua"] <= 2),
        ("host instructions of a call and its return", f"{calls['vantri-run']:.1f}", "at most 70",
         calls["vantri-run"] <= 70),
        ("against LuaJIT's interpreter, geometric mean", f"{mean['LuaJIT -joff']:.2f}", "at most 0.85",
         mean["LuaJIT -joff"] <= 0.85),
    ]
    if before:
        now, then = startup["vantri-run"][0], startup["before"][0]
        targets.append(("start-up, host instructions", f"{now:,} (before {then:,})", "no more than before",
                        now <= then))
    print()
    print("## Targets")
    print()
    print("| Target | Measured | Limit | Result |")
    print("|---|---|---|---|")
    for target, measured, limit, met in targets:
        print(f"| {target} | {measured} | {limit} | {'met' if met else 'MISSED'} |")
    if not before:
        print("| start-up, host instructions | "
              f"{startup['vantri-run'][0]:,} | no more than before | not judged without --before |")
    return 0 if all(met for *_, met in targets) else 1


if __name__ == "__main__":
    main()
