#!/usr/bin/env python3
"""Checks that the editors of docs/editors.md find the compiler's lines.

The page's example files (fenced blocks `ada-fragment NAME`) are compiled
with --diagnostics=gnu, and standard error must equal the page's block
`text stderr`. Then each editor reads the output as the page sets it up:
  Vim        its default errorformat, and the page's `vim` block run by :make;
  Emacs      the compile command that the page's `elisp` block gives prog.adb,
             its output read by compilation-mode with its defaults;
  VS Code    the problem matcher of the page's `json` block.
An editor that is not installed is left out. Exit status 0 when all agree.
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

EMACS_LIST = r"""
(require 'compile)
(with-temp-buffer
  (insert-file-contents (car command-line-args-left))
  (compilation-mode)
  (compilation--ensure-parse (point-max))
  (goto-char (point-min))
  (while (not (eobp))
    (let ((msg (get-text-property (point) 'compilation-message)))
      (when msg
        (let ((loc (compilation--message->loc msg)))
          (princ (format "%s:%s:%s:%s\n" (caar (compilation--loc->file-struct loc))
                         (compilation--loc->line loc) (compilation--loc->col loc)
                         (if (= (compilation--message->type msg) 2) "error" "warning"))))))
    (forward-line 1)))
"""

VIM_LIST = ("redir! > {out} | for e in getqflist() | if e.valid | "
            "echo bufname(e.bufnr) . ':' . e.lnum . ':' . e.col . ':' . e.type . ':' . e.text | "
            "endif | endfor | redir END")


def blocks(text):
    """(info string, body) of each fenced block."""
    return re.findall(r"^```([^\n]*)\n(.*?)^```\n", text, re.S | re.M)


def entries(stderr):
    """(file, line, column, severity, "N: TEXT") of each line of the compiler."""
    found = []
    for line in stderr.splitlines():
        match = re.fullmatch(r"([^:]+):(\d+):(\d+): (error|warning): (\d+: .*)", line)
        if not match:
            sys.exit("not a line for editors: %r" % line)
        found.append((match[1], int(match[2]), int(match[3]), match[4], match[5]))
    return found


def vim_entries(work, env, script=None, make=False):
    out = work / "quickfix.txt"
    command = ["vim", "-Nu", "NONE", "-i", "NONE", "-es"]
    if script:
        command += ["-S", str(script)]
    command += ["-c", "silent make!" if make else "cgetfile output.txt",
                "-c", VIM_LIST.format(out=out), "-c", "qa!", "prog.adb"]
    subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return [line.split(":", 4) for line in out.read_text().split("\n") if line]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--vantri", required=True)
    parser.add_argument("page", type=pathlib.Path)
    tools = parser.parse_args()
    tools.vantri = str(pathlib.Path(tools.vantri).resolve())
    page = blocks(tools.page.read_text(encoding="utf-8"))
    faults = []
    with tempfile.TemporaryDirectory(prefix="vantri-editors-") as folder:
        work = pathlib.Path(folder)
        for info, body in page:
            if info.startswith("ada-fragment "):
                (work / info.split()[1]).write_text(body, encoding="latin-1")
        wanted = next(body for info, body in page if info == "text stderr")
        command = [tools.vantri, "--diagnostics=gnu", "prog.adb", "prog.obj"]
        compiled = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        stderr = compiled.stderr.decode("latin-1")
        if stderr != wanted:
            faults.append("standard error holds\n%s\ninstead of the page's\n%s" % (stderr, wanted))
        expected = entries(stderr)
        # What M-x compile reads: both streams as they meet, each line after its report.
        with open(work / "output.txt", "wb") as output:
            subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                           timeout=30)

        env = dict(os.environ, PATH=str(pathlib.Path(tools.vantri).parent) + ":" + os.environ["PATH"])
        if shutil.which("vim"):
            plain = [(f, int(l), int(c)) for f, l, c, _, _ in vim_entries(work, env)]
            if plain != [e[:3] for e in expected]:
                faults.append("Vim's default errorformat found %s" % plain)
            script = work / "vantri.vim"
            script.write_text(next(body for info, body in page if info == "vim"))
            made = [(f, int(l), int(c), "error" if t == "e" else "warning", m)
                    for f, l, c, t, m in vim_entries(work, env, script, make=True)]
            if made != expected:
                faults.append("Vim's :make with the page's settings found %s" % made)

        if shutil.which("emacs"):
            (work / "setup.el").write_text(next(body for info, body in page if info == "elisp"))
            asked = subprocess.run(["emacs", "--batch", "-Q", "-l", "setup.el", "--eval",
                                    '(progn (find-file "prog.adb") (princ compile-command))'],
                                   cwd=work, capture_output=True, text=True, timeout=60).stdout
            with open(work / "compiled.txt", "wb") as output:
                subprocess.run(["sh", "-c", asked], cwd=work, env=env, stdout=output, stderr=subprocess.STDOUT,
                               timeout=30)
            (work / "list.el").write_text(EMACS_LIST)
            listed = subprocess.run(["emacs", "--batch", "-Q", "-l", "list.el", "compiled.txt"], cwd=work,
                                    capture_output=True, text=True, timeout=60).stdout
            found = [line.split(":") for line in listed.split("\n") if line]
            # Emacs keeps columns from 0 or from 1, by its version.
            if [(f, int(l), s) for f, l, _, s in found] != [(f, l, s) for f, l, _, s, _ in expected] or \
                    any(int(c) not in (e[2], e[2] - 1) for (_, _, c, _), e in zip(found, expected)):
                faults.append("Emacs' compilation-mode found %s" % found)

        tasks = json.loads(next(body for info, body in page if info == "json"))
        matcher = tasks["tasks"][0]["problemMatcher"]["pattern"]
        for line, entry in zip(stderr.splitlines(), expected):
            match = re.match(matcher["regexp"], line)
            got = match and (match[matcher["file"]], int(match[matcher["line"]]), int(match[matcher["column"]]),
                             match[matcher["severity"]], match[matcher["code"]] + ": " + match[matcher["message"]])
            if got != entry:
                faults.append("the VS Code problem matcher read %r as %s" % (line, got))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
