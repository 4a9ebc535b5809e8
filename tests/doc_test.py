#!/usr/bin/env python3
"""Compiles and runs the programs shown in a documentation page.

In a Markdown page, a fenced block whose info string is
  ada           is a whole program: it must compile ("Compiled OK"), unless the
                next fenced block is `report`;
  output        right after an `ada` block (or after its `input` block): the
                program is run and its standard output must equal the block,
                every line of it ended by LF, byte for byte; the run must end
                with status 0;
  input         between an `ada` block and its `output` block: the run's
                standard input, every line ended by LF (empty input otherwise);
  report        right after an `ada` block: the compile must fail or report an
                error, and its console must hold the block's lines one after
                the other (CR LF compared as LF, and without the end-of-line
                marker, character 3, that ends the report's copy of the line);
  ada-fragment  is shown only.
Besides, every relative link of the page must lead to a file that exists,
and a link to a heading (page.md#heading) to a heading of that page.
The compiler runs in the project's root, so it reads the root's INTERP.DIC
and an INCLUDE can name a file there (examples/greeting.inc).
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile


def fenced_blocks(text):
    """(info, first line number of the block's fence, body) for each fenced block."""
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        stripped = lines[i].lstrip()
        if stripped.startswith("```"):
            indent = len(lines[i]) - len(stripped)
            info = stripped[3:].strip().split(" ")[0]
            start = i + 1
            body = []
            i += 1
            while i < len(lines) and not lines[i].lstrip().startswith("```"):
                line = lines[i]
                body.append(line[indent:] if line[:indent].strip() == "" else line.lstrip())
                i += 1
            blocks.append((info, start, "".join(line + "\n" for line in body)))
        i += 1
    return blocks


def run(command, cwd, stdin=b""):
    try:
        done = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None
    return done


def shown(data):
    """The bytes with every line end and control character visible."""
    lines = data.decode("latin-1").split("\n")
    parts = [repr(line + "\n")[1:-1] for line in lines[:-1]]
    if lines[-1]:
        parts.append(repr(lines[-1])[1:-1] + "  (no line end)")
    return "\n".join(parts) or "(nothing)"


def check_program(tools, work, source, result, stdin):
    """The fault of one `ada` block and its `input`/`output`/`report`, or None."""
    adb = work / "prog.adb"
    obj = work / "prog.obj"
    adb.write_text(source, encoding="latin-1")
    obj.unlink(missing_ok=True)
    compiled = run([tools.vantri, str(adb), str(obj)], tools.root)
    if compiled is None:
        return "the compile did not end within 30 s"
    console = compiled.stdout.decode("latin-1").replace("\r\n", "\n").replace("\x03", "")
    console_lines = console.split("\n")
    if result is not None and result[0] == "report":
        wanted = result[2].rstrip("\n").split("\n")
        failed = compiled.returncode != 0 or any(line.startswith("*** Error") for line in console_lines)
        if not failed:
            return "a report was expected, but the program compiled:\n" + console
        n = len(wanted)
        if not any(console_lines[k:k + n] == wanted for k in range(len(console_lines) - n + 1)):
            return "the console does not hold the report's lines:\n" + console
        return None
    if compiled.returncode != 0 or "Compiled OK" not in console_lines:
        return "the program does not compile (status %d):\n%s" % (compiled.returncode, console)
    if result is None:
        return None
    ran = run([tools.run, str(obj)], tools.root, stdin.encode("latin-1"))
    if ran is None:
        return "the run did not end within 30 s"
    wanted = result[2].encode("latin-1")
    if ran.returncode != 0 or ran.stdout != wanted:
        return "the run (status %d) wrote\n%s\ninstead of\n%s%s" % (
            ran.returncode, shown(ran.stdout), shown(wanted),
            "\nand on standard error\n" + shown(ran.stderr) if ran.stderr else "")
    return None


def anchor(heading):
    """The anchor that a Markdown renderer gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def check_links(page, text, name):
    """The faults of the page's relative links, outside its fenced blocks."""
    faults = []
    outside = re.sub(r"^```.*?^```", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S | re.M)
    for number, line in enumerate(outside.split("\n"), 1):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, heading = target.partition("#")
            linked = (page.parent / path).resolve() if path else page
            if not linked.exists():
                faults.append("%s:%d: the link %s leads to no file" % (name, number, target))
            elif heading and linked.suffix == ".md":
                headings = re.findall(r"^#+ (.*)$", linked.read_text(encoding="utf-8"), flags=re.M)
                if heading not in {anchor(h) for h in headings}:
                    faults.append("%s:%d: the link %s leads to no heading" % (name, number, target))
    return faults


def check_page(tools, page):
    """Every fault of the page, as "page:line: what"."""
    text = page.read_text(encoding="utf-8")
    blocks = fenced_blocks(text)
    name = page.name if page.parent == tools.root else str(page.relative_to(tools.root))
    faults = check_links(page, text, name)
    used = set()
    with tempfile.TemporaryDirectory(prefix="vantri-doc-") as folder:
        work = pathlib.Path(folder)
        for k, (info, line, body) in enumerate(blocks):
            if info != "ada":
                continue
            after = k + 1
            stdin = ""
            if after < len(blocks) and blocks[after][0] == "input":
                used.add(after)
                stdin = blocks[after][2]
                after += 1
                if after == len(blocks) or blocks[after][0] != "output":
                    faults.append("%s:%d: an input block must be followed by an output block" % (name, line))
                    continue
            following = None
            if after < len(blocks) and blocks[after][0] in ("output", "report"):
                used.add(after)
                following = blocks[after]
            fault = check_program(tools, work, body, following, stdin)
            if fault:
                faults.append("%s:%d: %s" % (name, line, fault))
        for k, (info, line, _) in enumerate(blocks):
            if info in ("input", "output", "report") and k not in used:
                faults.append("%s:%d: an %s block that follows no ada block" % (name, line, info))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vantri", required=True)
    parser.add_argument("--run", required=True)
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--expect-faults", help="the block lines that must fail, comma-separated (tests this script)")
    parser.add_argument("pages", nargs="+", type=pathlib.Path)
    tools = parser.parse_args()
    tools.root = tools.root.resolve()
    faults = []
    for page in tools.pages:
        faults += check_page(tools, page.resolve())
    if tools.expect_faults is not None:
        lines = sorted(int(fault.split(":")[1]) for fault in faults)
        wanted = sorted(int(n) for n in tools.expect_faults.split(","))
        if lines != wanted:
            print("faults at lines %s, expected at %s:\n%s" % (lines, wanted, "\n".join(faults)))
            return 1
        return 0
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
