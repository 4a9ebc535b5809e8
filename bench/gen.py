#!/usr/bin/env python3
"""Generates large valid programs for Vantri, deterministically from a seed.

    gen.py --seed S --lines N [--ada] [-o FILE]
    gen.py --seed S --max [--compiler PATH] [--dictionary PATH] [--ada] [-o FILE]

A program is one main procedure holding global objects, a few library
functions and a run of units: level-2 procedures with nested functions and
procedures, parameters of every mode, loops of the three kinds, ifs, case
statements, blocks and expressions of every level. Every program runs to its
end without a run-time error and prints what it computes, so the same program
rendered for Vantri and, with --ada, for GNAT prints the same text:

  * every integer object holds a value in -VR .. VR, and the generator tracks
    the range of every expression, so no value leaves 16 bits, no index leaves
    its array and no divisor is zero (a result is folded back with mod);
  * loops are bounded by counters and bounds that nothing changes while the
    loop runs, and a budget of estimated steps bounds every call;
  * functions are pure and only procedures print, so the order in which Ada
    evaluates operands cannot show;
  * an object passed by reference is touched by nobody else during the call,
    so by-reference (Vantri) and copy-in copy-out (Ada) give the same result;
  * every object is assigned before it is read.

--lines N gives exactly N lines (the Vantri rendering). Unit k depends only on
the seed and k, so a larger N adds units and filler statements to a smaller
one. --max finds, by compiling with the real compiler, the largest N whose
code still fits in the code area.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

VR = 100            # every integer object holds a value in -VR .. VR
LIMIT = 32767       # no intermediate value may leave -LIMIT .. LIMIT
CODE_LIMIT = 30848  # code bytes of a full code area (file offsets 1920 .. 32767)
MAX_PROCS = 250     # subprograms per program, below the 255 that calls can name
UNIT_STEPS = 30000  # estimated steps of one call of a unit
MAX_LINE = 150      # longest generated line, far below the reader's 255

WORDS = ["ALPHA", "BETA", "GAMMA", "DELTA", "ZETA", "OMEGA", "KAPPA", "SIGMA",
         "RED", "GREEN", "BLUE", "ONE", "TWO", "SIX", "ten", "mixed Case", "a b c",
         "", "X", "loop 42", "end", "Vantri"]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"

# ---------------------------------------------------------------- symbols


class Sym:
    """A named entity: an object, a parameter, a constant, a loop variable,
    an array, a subprogram or a predefined routine."""

    def __init__(self, name, cat, typ, lo=-VR, hi=VR, **kw):
        self.name, self.cat, self.typ, self.lo, self.hi = name, cat, typ, lo, hi
        self.value = kw.get("value")      # constants
        self.last = kw.get("last")        # arrays: the last index
        self.cap = kw.get("cap")          # string objects: the declared length
        self.params = kw.get("params")    # subprograms: list of (mode, typ, lo, hi)
        self.cost = kw.get("cost", 1)     # subprograms: estimated steps per call


def builtin(name, *params):
    return Sym(name, "builtin", None, params=[("in", t, -LIMIT, LIMIT) for t in params])


PUTINT, PUTCHAR, PUT, PUTLINE, NEWLINE = (builtin("PUTINT", "int"), builtin("PUTCHAR", "char"),
                                          builtin("PUT", "str"), builtin("PUTLINE", "str"),
                                          builtin("NEWLINE"))

# ---------------------------------------------------------------- expressions
# Levels: 0 logical, 1 relation, 2 simple expression, 3 term, 4 primary.


class Node:
    lvl = 4


class Lit(Node):
    def __init__(self, value, text=None):
        self.value, self.text, self.typ = value, text or str(value), "int"
        self.lo = self.hi = value


class CharLit(Node):
    typ = "char"

    def __init__(self, ch):
        self.ch = ch


class StrLit(Node):
    typ = "str"

    def __init__(self, text):
        self.text = text


class BoolLit(Node):
    typ = "bool"

    def __init__(self, value):
        self.value = value


class Name(Node):
    def __init__(self, sym, lo=None, hi=None):
        self.sym, self.typ = sym, sym.typ
        self.lo = sym.lo if lo is None else lo
        self.hi = sym.hi if hi is None else hi


class Elem(Node):
    def __init__(self, arr, index):
        self.arr, self.index, self.typ = arr, index, arr.typ
        self.lo, self.hi = (-VR, VR) if arr.typ == "int" else (0, 255)


class Call(Node):
    def __init__(self, func, args):
        self.func, self.args, self.typ = func, args, func.typ
        self.lo, self.hi = func.lo, func.hi


class Attr(Node):
    """X`MAX of an array or a string object, S`MLENGTH, or a type's bound."""
    typ = "int"

    def __init__(self, sym, kind, value, lo=None, hi=None):
        self.sym, self.kind, self.value = sym, kind, value
        self.lo = value if lo is None else lo
        self.hi = value if hi is None else hi


class TypeMax(Node):
    typ = "int"
    BOUNDS = {"INTEGER": 32767, "CHARACTER": 255, "BOOLEAN": 1}

    def __init__(self, tname):
        self.tname = tname
        self.lo = self.hi = self.BOUNDS[tname]


class Conv(Node):
    """A type conversion: INTEGER(c), INTEGER(b), CHARACTER(i), BOOLEAN(i)."""

    def __init__(self, typ, expr, lo=0, hi=0):
        self.typ, self.expr, self.lo, self.hi = typ, expr, lo, hi


class Un(Node):
    lvl = 2

    def __init__(self, op, expr):
        self.op, self.expr, self.typ = op, expr, expr.typ
        if op == "-":
            self.lo, self.hi = -expr.hi, -expr.lo
        elif op == "+":
            self.lo, self.hi = expr.lo, expr.hi


MULT, ADD, REL = ("*", "/", "mod"), ("+", "-"), ("=", "/=", "<", "<=", ">", ">=")
LOGIC = ("and", "or", "and then", "or else")


class Bin(Node):
    def __init__(self, op, left, right, lo=0, hi=0):
        self.op, self.left, self.right, self.lo, self.hi = op, left, right, lo, hi
        if op in MULT:
            self.lvl, self.typ = 3, "int"
        elif op in ADD:
            self.lvl, self.typ = 2, "int"
        elif op in REL:
            self.lvl, self.typ = 1, "bool"
        else:
            self.lvl, self.typ = 0, "bool"


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def arith(op, a, b):
    """The node a op b with its range, or None when the range leaves 16 bits."""
    if op == "+":
        lo, hi = a.lo + b.lo, a.hi + b.hi
    elif op == "-":
        lo, hi = a.lo - b.hi, a.hi - b.lo
    elif op == "*":
        products = [a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi]
        lo, hi = min(products), max(products)
    elif op == "/":
        if b.lo <= 0 <= b.hi:
            return None
        quotients = [trunc_div(x, y) for x in (a.lo, a.hi) for y in (b.lo, b.hi)]
        lo, hi = min(quotients), max(quotients)
    else:  # mod: the divisor's sign
        if b.lo > 0:
            lo, hi = 0, b.hi - 1
        elif b.hi < 0:
            lo, hi = b.lo + 1, 0
        else:
            return None
    if lo < -LIMIT or hi > LIMIT:
        return None
    return Bin(op, a, b, lo, hi)


def nodes(n):
    """How many nodes an expression has: its estimated evaluation steps."""
    if isinstance(n, (Bin,)):
        return 1 + nodes(n.left) + nodes(n.right)
    if isinstance(n, (Un, Conv)):
        return 1 + nodes(n.expr)
    if isinstance(n, Elem):
        return 2 + nodes(n.index)
    if isinstance(n, Call):
        return 3 + n.func.cost + sum(nodes(a) for a in n.args)
    return 1


# ---------------------------------------------------------------- statements


class Stmt:
    def lines(self):
        return 1


class Assign(Stmt):
    def __init__(self, target, expr, note=None):
        self.target, self.expr, self.note = target, expr, note


class CallStmt(Stmt):
    """A procedure call; args are ("val", node) or ("ref", node)."""

    def __init__(self, proc, args, note=None):
        self.proc, self.args, self.note = proc, args, note


class Null(Stmt):
    pass


class Exit(Stmt):
    def __init__(self, cond=None):
        self.cond = cond


class Return(Stmt):
    def __init__(self, expr=None):
        self.expr = expr


def body_lines(stmts):
    return sum(s.lines() for s in stmts)


class If(Stmt):
    def __init__(self, branches, orelse):
        self.branches, self.orelse = branches, orelse

    def lines(self):
        n = sum(1 + body_lines(b) for _, b in self.branches) + 1
        return n + (1 + body_lines(self.orelse) if self.orelse is not None else 0)


class Case(Stmt):
    def __init__(self, selector, alts, others, seps):
        self.selector, self.alts, self.others, self.seps = selector, alts, others, seps

    def lines(self):
        n = 2 + sum(1 + body_lines(b) for _, b in self.alts)
        return n + (1 + body_lines(self.others) if self.others is not None else 0)


class For(Stmt):
    def __init__(self, var, lo, hi, reverse, body):
        self.var, self.lo, self.hi, self.reverse, self.body = var, lo, hi, reverse, body

    def lines(self):
        return 2 + body_lines(self.body)


class While(Stmt):
    def __init__(self, cond, body):
        self.cond, self.body = cond, body

    def lines(self):
        return 2 + body_lines(self.body)


class Loop(Stmt):
    def __init__(self, body):
        self.body = body

    def lines(self):
        return 2 + body_lines(self.body)


class Block(Stmt):
    def __init__(self, decls, body):
        self.decls, self.body = decls, body

    def lines(self):
        return (1 if self.decls else 0) + len(self.decls) + 2 + body_lines(self.body)


# ---------------------------------------------------------------- declarations


class ObjDecl:
    """Objects of one scalar or string type; arrays when `last` is set."""

    def __init__(self, syms, typ, last=None, cap=None):
        self.syms, self.typ, self.last, self.cap = syms, typ, last, cap

    def lines(self):
        return 1


class ConstDecl:
    def __init__(self, sym, value):
        self.sym, self.value = sym, value

    def lines(self):
        return 1


class Comment:
    def __init__(self, text):
        self.text = text

    def lines(self):
        return 1


class Subprogram:
    """A procedure or function: params is a list of groups (mode, typ, [syms])."""

    def __init__(self, sym, params, decls, body, comment=None):
        self.sym, self.params, self.decls, self.body, self.comment = sym, params, decls, body, comment

    def lines(self):
        return ((1 if self.comment else 0) + 1 + sum(d.lines() for d in self.decls)
                + 2 + body_lines(self.body))


# ---------------------------------------------------------------- generation


class Scope:
    """What the code being generated may use, and its limits."""

    def __init__(self, level, pure, parent=None):
        self.level, self.pure = level, pure
        self.read = list(parent.shared_read()) if parent else []   # readable symbols
        self.write = list(parent.shared_write(pure)) if parent else []  # assignable symbols
        self.ref = []       # symbols that may be passed by reference
        self.funcs = list(parent.funcs) if parent else []
        self.procs = [] if pure or not parent else list(parent.procs)
        self.shared = []    # this body's objects that nested subprograms may use
        self.locked = set()
        self.loops = 0      # loops around the statement being generated
        self.mult = 1       # how often that statement runs per call
        self.steps = 0      # estimated steps of one call so far
        self.budget = UNIT_STEPS if level <= 2 else max(200, parent.budget // 4)
        self.func_ret = None
        self.parent = parent

    def shared_read(self):
        return [s for s in self.read if s.cat == "const"] + self.outer_shared()

    def outer_shared(self):
        return self.shared + (self.parent.outer_shared() if self.parent else [])

    def shared_write(self, pure):
        return [] if pure else [s for s in self.outer_shared() if s.cat in ("var", "array")]

    def add(self, sym, write=False, ref=False, shared=False):
        self.read.append(sym)
        if write:
            self.write.append(sym)
        if ref:
            self.ref.append(sym)
        if shared:
            self.shared.append(sym)

    def mark(self):
        return len(self.read), len(self.write), len(self.ref), len(self.shared)

    def release(self, mark):
        self.read, self.write = self.read[:mark[0]], self.write[:mark[1]]
        self.ref, self.shared = self.ref[:mark[2]], self.shared[:mark[3]]

    def ints(self, cats=None):
        return [s for s in self.read
                if s.typ == "int" and s.cat != "array" and (cats is None or s.cat in cats)]

    def writable(self, typ, array=False):
        return [s for s in self.write if s.typ == typ and (s.cat == "array") == array
                and s.name not in self.locked]

    def readable(self, typ, array=False):
        return [s for s in self.read if s.typ == typ and (s.cat == "array") == array]

    def afford(self, steps):
        return self.steps + self.mult * steps <= self.budget

    def spend(self, steps):
        self.steps += self.mult * steps


class Names:
    """Unique names, at most 8 characters and free of underscores, so that
    Vantri's 8 significant characters keep them apart."""

    def __init__(self, unit):
        self.unit, self.counts = unit, {}

    def new(self, kind):
        k = self.counts.get(kind, 0) + 1
        self.counts[kind] = k
        name = f"{kind}{self.unit}X{k}"
        assert len(name) <= 8, name
        return name


class Gen:
    def __init__(self, rng, names):
        self.rng, self.names = rng, names

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, items):
        return self.rng.choice(items)

    # ---- integer expressions

    def literal(self):
        r = self.rng.random()
        if r < 0.6:
            return Lit(self.rng.randint(0, 15))
        if r < 0.85:
            return Lit(self.rng.randint(16, 99))
        if r < 0.93:
            v = self.rng.randint(100, 999)
            return Lit(v)
        v = self.rng.randint(1, 255)
        return Lit(v, f"16#{v:X}#" if self.chance(0.6) else f"2#{v:b}#")

    def int_leaf(self, sc, stable=False):
        cands = sc.ints(("const", "in", "loop") if stable else None)
        if stable:
            cands += [s for s in sc.ints(("var", "out")) if s in sc.write and s.name not in self.shared_names(sc)]
        if cands and self.chance(0.7):
            sym = self.pick(cands)
            if stable and sym.cat in ("var", "out"):
                sc.locked.add(sym.name)
            return Name(sym)
        return self.literal()

    def shared_names(self, sc):
        return {s.name for s in sc.outer_shared()}

    def gen_int(self, sc, depth, stable=False):
        if depth <= 0 or self.chance(0.3):
            return self.int_leaf(sc, stable)
        for _ in range(4):
            node = self.int_form(sc, depth, stable)
            if node is not None:
                return node
        return self.int_leaf(sc, stable)

    def int_form(self, sc, depth, stable):
        kinds = ["+", "-", "*", "/", "mod", "neg", "paren"]
        if not stable:
            kinds += ["call", "call", "conv", "elem", "elem", "attr"]
        else:
            kinds += ["attr"]
        kind = self.pick(kinds)
        if kind in ("+", "-"):
            return arith(kind, self.gen_int(sc, depth - 1, stable), self.gen_int(sc, depth - 1, stable))
        if kind == "*":
            return arith("*", self.gen_int(sc, depth - 1, stable), self.small(sc, stable))
        if kind == "/":
            return arith("/", self.gen_int(sc, depth - 1, stable), self.divisor(sc, depth, stable))
        if kind == "mod":
            return arith("mod", self.gen_int(sc, depth - 1, stable), self.divisor(sc, depth, stable, True))
        if kind == "neg":
            return Un("-", self.gen_int(sc, depth - 1, stable))
        if kind == "paren":
            return self.gen_int(sc, depth - 1, stable)
        if kind == "call":
            return self.call(sc, "int", depth)
        if kind == "conv":
            if self.chance(0.6):
                return Conv("int", self.gen_char(sc, depth - 1), 0, 255)
            return Conv("int", self.gen_bool(sc, depth - 1), 0, 1)
        if kind == "elem":
            return self.element(sc, "int", depth)
        return self.attribute(sc, stable)

    def small(self, sc, stable):
        if self.chance(0.5):
            return Lit(self.rng.randint(2, 9))
        return self.fit(self.int_leaf(sc, stable), -9, 9)

    def divisor(self, sc, depth, stable, negative=False):
        """A divisor that is never zero."""
        r = self.rng.random()
        if r < 0.55:
            return Lit(self.rng.randint(2, 13))
        if negative and r < 0.65:
            return Un("-", Lit(self.rng.randint(2, 13)))
        consts = [s for s in sc.ints(("const",)) if s.value and s.value > 0]
        if consts and r < 0.8:
            return Name(self.pick(consts))
        inner = arith("mod", self.gen_int(sc, depth - 1, stable), Lit(self.rng.randint(3, 9)))
        return arith("+", inner, Lit(1)) if inner else Lit(7)

    def attribute(self, sc, stable=False):
        arrays = sc.readable("int", True) + sc.readable("char", True)
        strings = [s for s in sc.readable("str") if s.cap]
        r = self.rng.random()
        if arrays and r < 0.4:
            a = self.pick(arrays)
            return Attr(a, "MAX", a.last)
        if strings and r < 0.6:
            s = self.pick(strings)
            return Attr(s, "MAX", s.cap)
        params = [] if stable else sc.readable("str")
        if params and r < 0.85:
            return Attr(self.pick(params), "MLENGTH", None, 0, 12)
        return TypeMax(self.pick(list(TypeMax.BOUNDS)))

    def fit(self, node, lo=-VR, hi=VR):
        """The node folded with mod into lo .. hi when its range is wider."""
        if lo <= node.lo and node.hi <= hi:
            return node
        width = hi - lo + 1
        if lo < 0 < hi and self.chance(0.4):
            span = self.rng.randint(1, min(-lo, hi))
            folded = arith("mod", node, Lit(2 * span + 1))
            return arith("-", folded, Lit(span))
        size = self.rng.randint(max(2, width // 2), width) if width > 2 else width
        start = self.rng.randint(lo, hi - size + 1)
        folded = arith("mod", node, Lit(size))
        return arith("+", folded, Lit(start)) if start > 0 else (
            arith("-", folded, Lit(-start)) if start < 0 else folded)

    def index(self, sc, arr, depth):
        if self.chance(0.3):
            return Lit(self.rng.randint(0, arr.last))
        node = self.gen_int(sc, depth - 1)
        if node.lo >= 0 and node.hi <= arr.last:
            return node
        if self.chance(0.3):
            return arith("mod", node, arith("+", Attr(arr, "MAX", arr.last), Lit(1)))
        return arith("mod", node, Lit(arr.last + 1))

    def element(self, sc, typ, depth):
        arrays = sc.readable(typ, True)
        if not arrays:
            return None
        arr = self.pick(arrays)
        return Elem(arr, self.index(sc, arr, depth))

    def call(self, sc, typ, depth):
        funcs = [f for f in sc.funcs if f.typ == typ and sc.afford(f.cost + 4)]
        if not funcs:
            return None
        f = self.pick(funcs)
        return Call(f, [self.actual_value(sc, t, lo, hi, depth - 1) for _, t, lo, hi in f.params])

    def actual_value(self, sc, typ, lo, hi, depth):
        if typ == "int":
            return self.fit(self.gen_int(sc, max(depth, 0)), lo, hi)
        if typ == "char":
            return self.gen_char(sc, depth)
        if typ == "bool":
            return self.gen_bool(sc, depth)
        return self.gen_str(sc)

    # ---- other types

    def gen_char(self, sc, depth):
        r = self.rng.random()
        chars = [s for s in sc.read if s.typ == "char" and s.cat != "array"]
        if chars and r < 0.35:
            return Name(self.pick(chars))
        if r < 0.6 or depth <= 0:
            return CharLit(self.pick(LETTERS + "0123456789"))
        if r < 0.75:
            node = self.call(sc, "char", depth) or self.element(sc, "char", depth)
            if node is not None:
                return node
        inner = self.fit(self.gen_int(sc, depth - 1), 0, 25)
        return Conv("char", arith("+", Lit(65), inner) or Lit(65), 65, 90)

    def gen_str(self, sc):
        strings = sc.readable("str")
        if strings and self.chance(0.6):
            return Name(self.pick(strings))
        return StrLit(self.pick(WORDS))

    def gen_bool(self, sc, depth):
        r = self.rng.random()
        if depth <= 0 or r < 0.15:
            return self.bool_leaf(sc)
        if r < 0.45:
            return self.relation(sc, depth)
        if r < 0.7:
            op = self.pick(LOGIC)
            node = self.relation(sc, depth - 1)
            for _ in range(self.rng.randint(1, 2)):
                node = Bin(op, node, self.relation(sc, depth - 1) if self.chance(0.8)
                           else self.gen_bool(sc, depth - 1))
            return node
        if r < 0.8:
            return Un("not", self.gen_bool(sc, depth - 1))
        if r < 0.88:
            node = self.call(sc, "bool", depth)
            if node is not None:
                return node
        if r < 0.94:
            return Conv("bool", self.fit(self.gen_int(sc, depth - 1), 0, 1))
        return Bin(self.pick(("=", "/=")), self.bool_leaf(sc), self.relation(sc, depth - 1))

    def bool_leaf(self, sc):
        bools = [s for s in sc.read if s.typ == "bool" and s.cat != "array"]
        if bools and self.chance(0.75):
            return Name(self.pick(bools))
        return BoolLit(self.chance(0.5))

    def relation(self, sc, depth):
        r = self.rng.random()
        op = self.pick(REL)
        if r < 0.6:
            return Bin(op, self.gen_int(sc, depth - 1), self.gen_int(sc, depth - 1))
        if r < 0.8:
            return Bin(op, self.gen_char(sc, depth - 1), self.gen_char(sc, depth - 1))
        if r < 0.92:
            return Bin(op, self.gen_str(sc), self.gen_str(sc))
        return Bin(self.pick(("=", "/=", "<")), self.bool_leaf(sc), self.bool_leaf(sc))

    # ---- simple statements

    def assignment(self, sc):
        r = self.rng.random()
        if r < 0.55:
            targets = sc.writable("int")
            if targets:
                return Assign(Name(self.pick(targets)), self.fit(self.gen_int(sc, 3)))
        if r < 0.7:
            arrays = sc.writable("int", True) + sc.writable("char", True)
            if arrays:
                arr = self.pick(arrays)
                value = self.fit(self.gen_int(sc, 2)) if arr.typ == "int" else self.gen_char(sc, 2)
                return Assign(Elem(arr, self.index(sc, arr, 2)), value)
        if r < 0.82:
            targets = sc.writable("bool")
            if targets:
                return Assign(Name(self.pick(targets)), self.gen_bool(sc, 2))
        if r < 0.92:
            targets = sc.writable("char")
            if targets:
                return Assign(Name(self.pick(targets)), self.gen_char(sc, 2))
        targets = sc.writable("str")
        if targets:
            return Assign(Name(self.pick(targets)), self.gen_str(sc))
        targets = sc.writable("int")
        if targets:
            return Assign(Name(self.pick(targets)), self.fit(self.gen_int(sc, 2)))
        return None

    def output(self, sc):
        r = self.rng.random()
        if r < 0.5:
            return [CallStmt(PUTINT, [("val", self.gen_int(sc, 2))]), CallStmt(PUTCHAR, [("val", CharLit(" "))])]
        if r < 0.65:
            return [CallStmt(PUTCHAR, [("val", self.gen_char(sc, 1))])]
        if r < 0.8:
            return [CallStmt(PUT, [("val", self.gen_str(sc))]), CallStmt(PUTCHAR, [("val", CharLit(" "))])]
        if r < 0.9:
            return [CallStmt(PUTLINE, [("val", StrLit(self.pick(WORDS)))])]
        return [CallStmt(NEWLINE, [])]

    def proc_call(self, sc):
        procs = [p for p in sc.procs if sc.afford(p.cost + 5)]
        if not procs:
            return None
        proc = self.pick(procs)
        args, used, elem_used = [], set(), False
        for mode, typ, lo, hi in proc.params:
            if mode == "in":
                args.append(("val", self.actual_value(sc, typ, lo, hi, 2)))
                continue
            cands = [s for s in sc.ref if s.typ == typ and s.cat != "array"
                     and s.name not in used and s.name not in sc.locked]
            arrays = [s for s in sc.ref if s.typ == typ and s.cat == "array" and s.name not in sc.locked]
            if arrays and not elem_used and (not cands or self.chance(0.25)):
                arr = self.pick(arrays)
                args.append(("ref", Elem(arr, self.index(sc, arr, 2))))
                elem_used = True
                used.add(arr.name)
            elif cands:
                sym = self.pick(cands)
                used.add(sym.name)
                args.append(("ref", Name(sym)))
            else:
                return None
        # An array passed by element is then touched by nothing else in the call.
        if elem_used and any(a[0] == "val" and uses_any(a[1], used) for a in args):
            return None
        return CallStmt(proc, args)

    def simple(self, sc):
        """One simple statement or a short list of them."""
        for _ in range(6):
            r = self.rng.random()
            if r < 0.6:
                s = self.assignment(sc)
                stmts = [s] if s else None
            elif r < 0.8 and not sc.pure:
                s = self.proc_call(sc)
                stmts = [s] if s else None
            elif r < 0.92 and not sc.pure:
                stmts = self.output(sc)
            elif sc.loops and r < 0.96:
                stmts = [Exit(self.gen_bool(sc, 2))]
            else:
                stmts = [Null()] if self.chance(0.3) else None
            if stmts and all(fits_line(s) for s in stmts):
                sc.spend(sum(stmt_steps(s) for s in stmts))
                return stmts
        return [Null()]

    # ---- compound statements

    def statements(self, sc, lines, depth):
        """Statements of about `lines` lines, at least one."""
        out = []
        while not out or body_lines(out) < lines:
            left = lines - body_lines(out)
            if depth < 3 and left >= 3 and self.chance(0.35):
                out += self.compound(sc, max(1, min(left - 2, self.rng.randint(2, 14))), depth)
            else:
                out += self.simple(sc)
        return out

    def tail(self, sc, stmts):
        """Maybe end a branch with exit or return, which must end its sequence."""
        r = self.rng.random()
        if sc.loops and r < 0.25:
            stmts.append(Exit())
        elif r < 0.18:
            if sc.func_ret is not None:
                stmts.append(Return(self.result(sc)))
            elif not sc.pure:
                stmts.append(Return())
        return stmts

    def result(self, sc):
        """A function's result, drawn again until its return statement fits a line."""
        typ = sc.func_ret
        while True:
            if typ == "int":
                node = self.fit(self.gen_int(sc, 3))
            else:
                node = self.gen_char(sc, 2) if typ == "char" else self.gen_bool(sc, 2)
            if fits_line(Return(node)):
                return node

    def compound(self, sc, lines, depth):
        r = self.rng.random()
        if r < 0.3:
            return [self.if_stmt(sc, lines, depth)]
        if r < 0.5:
            return [self.case_stmt(sc, lines, depth)]
        if r < 0.85 and sc.loops < 2:
            loop = self.loop_stmt(sc, lines, depth)
            if loop:
                return loop
        return [self.block(sc, lines, depth)]

    def short(self, sc, make, depth):
        """An expression drawn again until it leaves room on the line of an
        if, elsif, case or loop, which no line check sees."""
        while True:
            node = make(sc, depth)
            if len(render_expr(node, "vantri")) <= MAX_LINE - 30:
                return node

    def if_stmt(self, sc, lines, depth):
        n = self.rng.choice((1, 1, 2, 3))
        orelse = self.chance(0.5)
        share = max(1, lines // (n + orelse))
        branches = [(self.short(sc, self.gen_bool, 2), self.tail(sc, self.statements(sc, share, depth + 1)))
                    for _ in range(n)]
        rest = self.tail(sc, self.statements(sc, share, depth + 1)) if orelse else None
        return If(branches, rest)

    def case_stmt(self, sc, lines, depth):
        if self.chance(0.65):
            selector = self.short(sc, self.gen_int, 2)
            consts = [s for s in sc.ints(("const",))]
            pool = [Lit(v) for v in range(0, 12)] + [Name(c) for c in consts]
            value = (lambda c: c.value if isinstance(c, Lit) else c.sym.value)
        else:
            selector = self.short(sc, self.gen_char, 2)
            consts = [s for s in sc.read if s.cat == "const" and s.typ == "char"]
            pool = [CharLit(c) for c in LETTERS[:12]] + [Name(c) for c in consts]
            value = (lambda c: c.ch if isinstance(c, CharLit) else c.sym.value)
        self.rng.shuffle(pool)
        n = self.rng.randint(1, 4)
        others = self.chance(0.6)
        share = max(1, lines // (n + others))
        alts, seen = [], set()
        for _ in range(n):
            choices = []
            for c in pool:
                if value(c) not in seen and len(choices) < self.rng.randint(1, 3):
                    seen.add(value(c))
                    choices.append(c)
            if not choices:
                break
            alts.append((choices, self.tail(sc, self.statements(sc, share, depth + 1))))
        rest = self.tail(sc, self.statements(sc, share, depth + 1)) if others else None
        seps = [self.pick("#!") for _ in range(4)]
        sc.spend(4)
        return Case(selector, alts, rest, seps)

    def loop_stmt(self, sc, lines, depth):
        kind = self.pick(("for", "for", "reverse", "while", "loop"))
        if kind in ("for", "reverse"):
            return self.for_loop(sc, lines, depth, kind == "reverse")
        counters = [s for s in sc.writable("int") if s.cat == "var" and s in sc.ref]
        if not counters:
            return None
        counter = self.pick(counters)
        locks = set(sc.locked)
        sc.locked.add(counter.name)
        limit = self.stable_bound(sc, 1, 8)
        start = self.rng.randint(0, 2)
        passes = max(0, limit.hi - start)
        if not sc.afford(passes * 20):
            sc.locked = locks
            return None
        init = Assign(Name(counter), Lit(start))
        step = Assign(Name(counter), Bin("+", Name(counter), Lit(1), -VR, VR))
        body = self.loop_body(sc, lines, depth, passes + 1)
        sc.locked = locks
        if kind == "while":
            cond = Bin("<", Name(counter), limit)
            if self.chance(0.3):
                cond = Bin("and then", cond, self.short(sc, self.gen_bool, 1))
            return [init, While(cond, body + [step])]
        stop = Bin(">=", Name(counter), limit)
        if self.chance(0.3):
            stop = Bin("or else", stop, self.short(sc, self.gen_bool, 1))
        return [init, Loop(body + [step, Exit(stop)])]

    def stable_bound(self, sc, lo, hi):
        """An expression in lo .. hi that nothing changes while a loop runs."""
        r = self.rng.random()
        if r < 0.4:
            return Lit(self.rng.randint(lo, hi))
        if r < 0.55:
            arrays = [a for a in sc.readable("int", True) + sc.readable("char", True) if lo <= a.last <= hi]
            if arrays:
                a = self.pick(arrays)
                return Attr(a, "MAX", a.last)
        return self.fit(self.gen_int(sc, 1, stable=True), lo, hi)

    def for_loop(self, sc, lines, depth, reverse):
        locks = set(sc.locked)
        low = self.stable_bound(sc, 0, 3)
        arrays = [a for a in sc.readable("int", True) + sc.readable("char", True) if a.last <= 12]
        if arrays and self.chance(0.3):
            a = self.pick(arrays)
            low, high = Lit(0), Attr(a, "MAX", a.last)
        else:
            high = self.stable_bound(sc, 1, 10)
        passes = max(0, high.hi - low.lo + 1)
        if not sc.afford(passes * 20):
            sc.locked = locks
            return None
        var = Sym(self.names.new("I"), "loop", "int", min(low.lo, high.lo), max(low.hi, high.hi))
        mark = sc.mark()
        sc.add(var)
        body = self.loop_body(sc, lines, depth, passes)
        sc.release(mark)
        sc.locked = locks
        return [For(var, low, high, reverse, body)]

    def loop_body(self, sc, lines, depth, passes):
        sc.loops += 1
        saved = sc.mult
        sc.mult *= max(1, passes)
        body = self.statements(sc, max(1, lines - 2), depth + 1)
        sc.mult = saved
        sc.loops -= 1
        return body

    def block(self, sc, lines, depth):
        mark = sc.mark()
        decls, init = [], []
        if self.chance(0.7):
            syms = [Sym(self.names.new("T"), "var", "int") for _ in range(self.rng.randint(1, 2))]
            decls.append(ObjDecl(syms, "int"))
            for s in syms:
                init.append(Assign(Name(s), self.fit(self.gen_int(sc, 2))))
                sc.add(s, write=True, ref=True)
        body = init + self.statements(sc, max(1, lines - 3 - len(decls)), depth + 1)
        sc.release(mark)
        return Block(decls, body)


def uses_any(node, names):
    """True when the expression reads one of the named symbols."""
    if isinstance(node, Name):
        return node.sym.name in names
    if isinstance(node, Elem):
        return node.arr.name in names or uses_any(node.index, names)
    if isinstance(node, Attr):
        return False
    for child in ("left", "right", "expr"):
        if hasattr(node, child) and uses_any(getattr(node, child), names):
            return True
    if isinstance(node, Call):
        return any(uses_any(a, names) for a in node.args)
    return False


def stmt_steps(s):
    if isinstance(s, Assign):
        return 2 + nodes(s.expr) + (nodes(s.target.index) if isinstance(s.target, Elem) else 0)
    if isinstance(s, CallStmt):
        return 4 + s.proc.cost + sum(nodes(a) for _, a in s.args)
    if isinstance(s, Exit) and s.cond is not None:
        return 2 + nodes(s.cond)
    return 1


def fits_line(s):
    return len(render_stmt(s, "vantri")) <= MAX_LINE and len(render_stmt(s, "ada")) <= 3 * MAX_LINE


# ---------------------------------------------------------------- subprograms


class UnitGen(Gen):
    """Builds one unit: a level-2 procedure with its nested subprograms, and
    the statements of the main body that call it."""

    def __init__(self, rng, names, procs_left, globals_scope):
        super().__init__(rng, names)
        self.procs_left = procs_left
        self.procs_made = 0
        self.top = globals_scope

    def params(self, pure):
        groups, flat = [], []
        for _ in range(self.rng.randint(0, 3)):
            r = self.rng.random()
            if r < 0.5:
                mode, typ = "in", "int"
            elif r < 0.75 and not pure:
                mode, typ = "out", "int"
            elif r < 0.85:
                mode, typ = "in", "str"
            elif r < 0.93:
                mode, typ = "in", "char"
            elif not pure:
                mode, typ = "out", "str"
            else:
                mode, typ = "in", "bool"
            syms = [Sym(self.names.new("X"), mode, typ) for _ in range(self.rng.randint(1, 2) if typ == "int" else 1)]
            groups.append((mode, typ, syms))
            flat += [(mode, typ, -VR, VR) for _ in syms]
        return groups, flat

    def locals(self, sc, pure, big):
        """Declarations of the body's objects, and the statements that set them."""
        decls, init = [], []
        count = self.rng.randint(2, 5 if big else 3)
        shared_n = 0 if pure else self.rng.randint(0, 2)
        ints = [Sym(self.names.new("V"), "var", "int") for _ in range(count)]
        shared = [Sym(self.names.new("W"), "var", "int") for _ in range(shared_n)]
        decls.append(ObjDecl(ints, "int"))
        if shared:
            decls.append(ObjDecl(shared, "int"))
        extra = []
        for typ, kind, p in (("bool", "B", 0.6), ("char", "C", 0.5)):
            if self.chance(p):
                extra.append(Sym(self.names.new(kind), "var", typ))
                decls.append(ObjDecl([extra[-1]], typ))
        strings = []
        if self.chance(0.4):
            cap = self.rng.randint(12, 30)
            strings.append(Sym(self.names.new("S"), "var", "str", cap=cap))
            decls.append(ObjDecl(strings, "str", cap=cap))
        arrays = []
        if self.chance(0.55 if big else 0.3):
            last = self.rng.choice((3, 5, 7, 9, 10, 12, 15, 20)) if self.chance(0.9) else self.rng.randint(130, 200)
            typ = "int" if self.chance(0.8) else "char"
            arrays.append(Sym(self.names.new("A"), "array", typ, last=last))
            decls.append(ObjDecl(arrays, typ, last=last))
        consts = []
        for _ in range(self.rng.randint(0, 2)):
            consts.append(self.constant(sc))
            decls.append(ConstDecl(consts[-1], consts[-1].node))
            sc.add(consts[-1])
        for s in ints + extra + strings:
            init.append(Assign(Name(s), self.first_value(sc, s)))
            sc.spend(stmt_steps(init[-1]))
        for s in ints:
            sc.add(s, write=True, ref=True)
        for s in shared:
            init.append(Assign(Name(s), self.fit(self.gen_int(sc, 2))))
            sc.add(s, write=True, shared=True)
        for s in extra + strings:
            sc.add(s, write=True, ref=True)
        for a in arrays:
            init.append(self.array_init(sc, a))
            sc.add(a, write=True, ref=self.chance(0.5))
        return decls, init

    def first_value(self, sc, sym):
        if sym.typ == "int":
            return self.fit(self.gen_int(sc, 2))
        if sym.typ == "bool":
            return self.gen_bool(sc, 1)
        if sym.typ == "char":
            return self.gen_char(sc, 1)
        return StrLit(self.pick(WORDS))

    def constant(self, sc):
        r = self.rng.random()
        name = self.names.new("K")
        earlier = [s for s in sc.read if s.cat == "const" and s.typ in ("int", "char")]
        if earlier and r < 0.2:
            src = self.pick(earlier)
            sym = Sym(name, "const", src.typ, src.lo, src.hi, value=src.value)
            sym.node = Name(src)
        elif r < 0.75:
            v = self.rng.randint(-20, 40)
            sym = Sym(name, "const", "int", v, v, value=v)
            sym.node = Lit(v) if v >= 0 else Un("-", Lit(-v))
        else:
            c = self.pick(LETTERS)
            sym = Sym(name, "const", "char", ord(c), ord(c), value=c)
            sym.node = CharLit(c)
        return sym

    def array_init(self, sc, arr):
        var = Sym(self.names.new("I"), "loop", "int", 0, arr.last)
        if arr.typ == "int":
            value = self.fit(arith("+", arith("*", Name(var), Lit(self.rng.randint(1, 9))),
                                   Lit(self.rng.randint(0, 50))))
        else:
            value = Conv("char", arith("+", Lit(65), arith("mod", Name(var), Lit(26))), 65, 90)
        sc.spend(6 * (arr.last + 1))
        return For(var, Lit(0), Attr(arr, "MAX", arr.last), False, [Assign(Elem(arr, Name(var)), value)])

    def subprogram(self, parent, level, is_func, lines, comment=None):
        """A procedure or function declared in `parent`'s body at `level` - 1."""
        pure = is_func or parent.pure
        ret = self.pick(("int", "int", "int", "bool", "char")) if is_func else None
        sym = Sym(self.names.new("F" if is_func else "P"), "func" if is_func else "proc", ret)
        groups, flat = self.params(pure)
        sym.params = flat
        self.procs_made += 1
        sc = Scope(level, pure, parent)
        sc.func_ret = ret
        for mode, typ, syms in groups:
            for s in syms:
                sc.add(s, write=mode == "out", ref=mode == "out")
        decls, init = self.locals(sc, pure, lines > 40)
        nested = self.nested(sc, level, lines)
        decls += nested
        used = sum(d.lines() for d in decls) + 2 + len(init)
        body = init + self.statements(sc, max(2, lines - used), 0)
        if is_func:
            body.append(Return(self.result(sc)))
        elif level == 2:
            body += self.report(sc)
        sym.cost = sc.steps + 10
        if ret == "int":
            sym.lo, sym.hi = -VR, VR
        return Subprogram(sym, groups, decls, body, comment), sym

    def nested(self, sc, level, lines):
        """The subprograms nested in a body, each visible to the later ones."""
        out = []
        count = 0 if level >= 4 else self.rng.randint(0, 3 if level == 2 else 1)
        for _ in range(count):
            if self.procs_made >= self.procs_left:
                break
            r = self.rng.random()
            if r < 0.15:
                sub, sym = self.recursive(sc, level + 1, self.chance(0.6) or sc.pure)
            else:
                is_func = sc.pure or self.chance(0.5)
                sub, sym = self.subprogram(sc, level + 1, is_func, self.rng.randint(8, max(10, lines // 3)))
            out.append(sub)
            (sc.funcs if sym.cat == "func" else sc.procs).append(sym)
        return out

    def recursive(self, parent, level, is_func):
        """A subprogram that calls itself with a depth that falls to 0."""
        depth_max = self.rng.randint(3, 7)
        name = self.names.new("R")
        n = Sym(self.names.new("X"), "in", "int", 0, depth_max)
        self.procs_made += 1
        k = self.rng.randint(2, 9)
        if is_func:
            m = Sym(self.names.new("X"), "in", "int")
            sym = Sym(name, "func", "int", params=[("in", "int", 0, depth_max), ("in", "int", -VR, VR)])
            step = Bin("-", Name(n), Lit(1), 0, depth_max - 1)
            inner = Call(sym, [step, Name(m)])
            inner.lo, inner.hi = -VR, VR
            body = [If([(Bin("<=", Name(n), Lit(0)), [Return(Name(m))])], None),
                    Return(self.fit(arith("+", arith("*", inner, Lit(1 + k % 3)) or inner, Name(n))))]
            groups = [("in", "int", [n, m])]
        else:
            acc = Sym(self.names.new("X"), "out", "int")
            sym = Sym(name, "proc", None, params=[("in", "int", 0, depth_max), ("out", "int", -VR, VR)])
            step = Bin("-", Name(n), Lit(1), 0, depth_max - 1)
            update = Assign(Name(acc), self.fit(arith("+", Name(acc), arith("*", Name(n), Lit(k)))))
            body = [If([(Bin(">", Name(n), Lit(0)),
                         [update, CallStmt(sym, [("val", step), ("ref", Name(acc))])])], None)]
            groups = [("in", "int", [n]), ("out", "int", [acc])]
        sym.cost = (depth_max + 1) * 25
        return Subprogram(sym, groups, [], body), sym

    def report(self, sc):
        """A unit ends by printing the values it computed."""
        out = []
        own = [s for s in sc.read if s.cat in ("var", "out") and s.typ == "int" and (s in sc.ref or s in sc.shared)]
        for s in own[:5]:
            out.append(CallStmt(PUTINT, [("val", Name(s))]))
            out.append(CallStmt(PUTCHAR, [("val", CharLit(" "))]))
        out.append(CallStmt(NEWLINE, []))
        return out


def build_globals(rng):
    """The main procedure's objects and library functions: they depend only on the seed."""
    names = Names(0)
    g = UnitGen(rng, names, 10, None)
    top = Scope(1, False)
    top.budget = 10 ** 9
    shared = [Sym(names.new("G"), "var", "int") for _ in range(4)]
    private = [Sym(names.new("R"), "var", "int") for _ in range(4)]
    arr = Sym(names.new("A"), "array", "int", last=15)
    text = Sym(names.new("S"), "var", "str", cap=20)
    flag = Sym(names.new("B"), "var", "bool")
    letter = Sym(names.new("C"), "var", "char")
    decls = [Comment("objects of the main procedure"), ObjDecl(shared, "int"), ObjDecl(private, "int"),
             ObjDecl([arr], "int", last=15), ObjDecl([text], "str", cap=20),
             ObjDecl([flag], "bool"), ObjDecl([letter], "char")]
    consts = []
    for _ in range(3):
        c = g.constant(top)
        consts.append(c)
        decls.append(ConstDecl(c, c.node))
        top.add(c)
    init = []
    for s in shared + private:
        init.append(Assign(Name(s), g.fit(g.gen_int(top, 2))))
    init.append(g.array_init(top, arr))
    init += [Assign(Name(text), StrLit(g.pick(WORDS))), Assign(Name(flag), BoolLit(True)),
             Assign(Name(letter), CharLit("M"))]
    for s in shared:
        top.add(s, write=True, shared=True)
    top.add(arr, write=True, shared=True)
    for s in private + [text, flag, letter]:
        top.add(s, write=True, ref=True)
    decls.append(Comment("library functions"))
    for _ in range(3):
        sub, sym = g.subprogram(top, 2, True, rng.randint(8, 16))
        decls.append(sub)
        top.funcs.append(sym)
    return top, decls, init, g.procs_made


def build_unit(seed, k, top, procs_left):
    """Unit k: its declarations and the main-body statements that call it."""
    rng = random.Random(f"{seed}:unit:{k}")
    g = UnitGen(rng, Names(k), procs_left, top)
    lines = rng.randint(30, 110)
    sub, sym = g.subprogram(top, 2, False, lines, Comment(f"unit {k}"))
    mark = top.mark()
    calls = []
    proc_sc = top
    saved = top.procs
    top.procs = [sym]
    call = g.proc_call(proc_sc)
    top.procs = saved
    top.release(mark)
    # No free object for an out parameter, or a call too long for one line: pass this unit.
    if call is None or not fits_line(call):
        return None
    calls.append(call)
    for _, a in call.args:
        if _ == "ref" and a.typ == "int":
            calls += [CallStmt(PUTINT, [("val", a)]), CallStmt(NEWLINE, [])]
    return sub, calls, g.procs_made


def build_filler(seed, k, top):
    rng = random.Random(f"{seed}:fill:{k}")
    g = Gen(rng, Names(0))
    for _ in range(10):
        r = rng.random()
        if r < 0.6:
            targets = top.writable("int")
            s = Assign(Name(g.pick(targets)), g.fit(g.gen_int(top, 3)))
        elif r < 0.8:
            s = CallStmt(PUTINT, [("val", g.gen_int(top, 2))])
        elif r < 0.9:
            s = CallStmt(NEWLINE, [])
        else:
            s = Assign(Name(g.pick(top.writable("bool"))), g.gen_bool(top, 2))
        if fits_line(s):
            return s
    return Null()


def build_program(seed, lines):
    rng = random.Random(f"{seed}:globals")
    top, decls, init, procs = build_globals(rng)
    head = 1 + 1 + sum(d.lines() for d in decls)   # comment, procedure line, declarations
    tail = 1 + body_lines(init) + 1 + 1            # begin, init, final NEWLINE, end
    units, calls = [], []
    used = head + tail
    k = 1
    while True:
        built = build_unit(seed, k, top, MAX_PROCS - procs)
        if built is None:
            k += 1
            continue
        sub, unit_calls, made = built
        if made == 0 or procs + made > MAX_PROCS:
            break
        need = sub.lines() + len(unit_calls)
        if used + need > lines:
            break
        units.append(sub)
        calls += unit_calls
        top.procs.append(sub.sym)
        used += need
        procs += made
        k += 1
        top.procs.pop()
    fillers = [build_filler(seed, i, top) for i in range(max(0, lines - used))]
    body = init + calls + fillers + [CallStmt(NEWLINE, [])]
    main = Subprogram(Sym("BENCH", "proc", None), [], decls + units, body)
    return main, seed


# ---------------------------------------------------------------- rendering


def render_expr(n, t, ctx=None):
    if isinstance(n, Lit):
        return n.text
    if isinstance(n, CharLit):
        return f"'{n.ch}'"
    if isinstance(n, StrLit):
        return f'"{n.text}"'
    if isinstance(n, BoolLit):
        return "TRUE" if n.value else "FALSE"
    if isinstance(n, Name):
        return n.sym.name
    if isinstance(n, Elem):
        return f"{n.arr.name}({render_expr(n.index, t)})"
    if isinstance(n, Call):
        if not n.args:
            return n.func.name
        return f"{n.func.name}({', '.join(render_arg(a, p[1], t) for a, p in zip(n.args, n.func.params))})"
    if isinstance(n, Attr):
        if t == "vantri":
            return f"{n.sym.name}`{n.kind}"
        if n.kind == "MLENGTH":
            return f"Length({n.sym.name})"
        return f"{n.sym.name}'Last" if n.sym.cat == "array" else str(n.value)
    if isinstance(n, TypeMax):
        return f"{n.tname}`MAX" if t == "vantri" else str(n.lo)
    if isinstance(n, Conv):
        inner = render_expr(n.expr, t)
        if t == "vantri":
            return {"int": "INTEGER", "char": "CHARACTER", "bool": "BOOLEAN"}[n.typ] + f"({inner})"
        if n.typ == "int":
            return ("Character'Pos" if n.expr.typ == "char" else
                    "Boolean'Pos" if n.expr.typ == "bool" else "Integer") + f"({inner})"
        return ("Character'Val" if n.typ == "char" else "Boolean'Val") + f"({inner})"
    if isinstance(n, Un):
        gap = " " if n.op == "not" else ""
        return f"{n.op}{gap}{wrap(n.expr, 4 if n.op == 'not' else 3, t)}"
    if n.op in LOGIC:
        left = render_expr(n.left, t) if (isinstance(n.left, Bin) and n.left.op == n.op) else wrap(n.left, 1, t)
        return f"{left} {n.op} {wrap(n.right, 1, t)}"
    if n.op in REL:
        return f"{qualified(n.left, t) if is_literal(n.right) else wrap(n.left, 2, t)} {n.op} {wrap(n.right, 2, t)}"
    if n.op in ADD:
        return f"{wrap(n.left, 2, t)} {n.op} {wrap(n.right, 3, t)}"
    return f"{wrap(n.left, 3, t)} {n.op} {wrap(n.right, 4, t)}"


def is_literal(n):
    return isinstance(n, (CharLit, StrLit))


def qualified(n, t):
    """For Ada, a character or string literal compared with another literal
    gets its type written, as nothing else tells Ada which type it has."""
    if t == "ada" and is_literal(n):
        return ("Character'" if isinstance(n, CharLit) else "String'") + f"({render_expr(n, t)})"
    return wrap(n, 2, t)


def wrap(n, level, t):
    text = render_expr(n, t)
    return text if n.lvl >= level else f"({text})"


def render_arg(node, typ, t):
    """An actual by value; for Ada a string literal becomes an unbounded string."""
    text = render_expr(node, t)
    if t == "ada" and typ == "str" and isinstance(node, StrLit):
        return f"To_Unbounded_String({text})"
    return text


ADA_ROUTINES = {"PUTINT": "PUTINT", "PUTCHAR": "Put", "PUT": "Put", "PUTLINE": "Put_Line", "NEWLINE": "New_Line"}


def render_stmt(s, t):
    """A simple statement as one line of text, without indentation."""
    if isinstance(s, Assign):
        target = render_expr(s.target, t)
        value = render_expr(s.expr, t)
        if t == "ada" and s.target.typ == "str" and isinstance(s.expr, StrLit):
            value = f"To_Unbounded_String({value})"
        text = f"{target} := {value};"
    elif isinstance(s, CallStmt):
        name = s.proc.name
        if t == "ada" and s.proc.cat == "builtin":
            name = ADA_ROUTINES[name]
        args = []
        for (kind, node), param in zip(s.args, s.proc.params):
            if kind == "ref":
                args.append(("@" if t == "vantri" else "") + render_expr(node, t))
            else:
                args.append(render_arg(node, param[1], t) if s.proc.cat != "builtin" else render_expr(node, t))
        text = f"{name}({', '.join(args)});" if args else f"{name};"
    elif isinstance(s, Null):
        text = "null;"
    elif isinstance(s, Exit):
        text = "exit;" if s.cond is None else f"exit when {render_expr(s.cond, t)};"
    elif isinstance(s, Return):
        text = "return;" if s.expr is None else f"return {render_expr(s.expr, t)};"
    else:
        raise TypeError(s)
    return text


class Writer:
    def __init__(self, target):
        self.t, self.out = target, []

    def line(self, depth, text):
        self.out.append("   " * depth + text if text else "")

    def stmts(self, stmts, d):
        for s in stmts:
            self.stmt(s, d)

    def stmt(self, s, d):
        t = self.t
        if isinstance(s, If):
            for i, (cond, body) in enumerate(s.branches):
                self.line(d, f"{'if' if i == 0 else 'elsif'} {render_expr(cond, t)} then")
                self.stmts(body, d + 1)
            if s.orelse is not None:
                self.line(d, "else")
                self.stmts(s.orelse, d + 1)
            self.line(d, "end if;")
        elif isinstance(s, Case):
            selector = qualified(s.selector, t) if is_literal(s.selector) else render_expr(s.selector, t)
            if t == "ada" and s.selector.typ == "int":
                # Ada takes the choices to cover the selector's subtype: make it Integer.
                selector = f"Integer({selector})"
            self.line(d, f"case {selector} is")
            for i, (choices, body) in enumerate(s.alts):
                sep = f" {s.seps[i % len(s.seps)]} " if t == "vantri" else " | "
                self.line(d + 1, f"when {sep.join(render_expr(c, t) for c in choices)} =>")
                self.stmts(body, d + 2)
            if s.others is not None:
                self.line(d + 1, "when others =>")
                self.stmts(s.others, d + 2)
            elif t == "ada":
                self.line(d + 1, "when others => null;")
            self.line(d, "end case;")
        elif isinstance(s, For):
            lo, hi = render_expr(s.lo, t), render_expr(s.hi, t)
            if s.reverse:
                bounds = f"reverse {hi} .. {lo}" if t == "vantri" else f"reverse {lo} .. {hi}"
            else:
                bounds = f"{lo} .. {hi}"
            self.line(d, f"for {s.var.name} in {bounds} loop")
            self.stmts(s.body, d + 1)
            self.line(d, "end loop;")
        elif isinstance(s, While):
            self.line(d, f"while {render_expr(s.cond, t)} loop")
            self.stmts(s.body, d + 1)
            self.line(d, "end loop;")
        elif isinstance(s, Loop):
            self.line(d, "loop")
            self.stmts(s.body, d + 1)
            self.line(d, "end loop;")
        elif isinstance(s, Block):
            if s.decls:
                self.line(d, "declare")
                for decl in s.decls:
                    self.decl(decl, d + 1)
            self.line(d, "begin")
            self.stmts(s.body, d + 1)
            self.line(d, "end;")
        else:
            self.line(d, render_stmt(s, t))

    def type_name(self, typ, cap=None):
        if self.t == "ada":
            return {"int": "Integer", "bool": "Boolean", "char": "Character", "str": "Unbounded_String"}[typ]
        name = {"int": "INTEGER", "bool": "BOOLEAN", "char": "CHARACTER", "str": "STRING"}[typ]
        return f"{name}({cap})" if cap else name

    def decl(self, decl, d):
        if isinstance(decl, Comment):
            self.line(d, f"-- {decl.text}")
        elif isinstance(decl, ObjDecl):
            names = ", ".join(s.name for s in decl.syms)
            typ = self.type_name(decl.typ, decl.cap)
            if decl.last is not None:
                bounds = str(decl.last) if self.t == "vantri" else f"0 .. {decl.last}"
                typ = f"array ({bounds}) of {typ}"
            self.line(d, f"{names} : {typ};")
        elif isinstance(decl, ConstDecl):
            typ = "" if self.t == "vantri" else f" {self.type_name(decl.sym.typ)}"
            self.line(d, f"{decl.sym.name} : constant{typ} := {render_expr(decl.value, self.t)};")
        else:
            self.subprogram(decl, d)

    def subprogram(self, sub, d):
        if sub.comment:
            self.line(d, f"-- {sub.comment.text}")
        groups = []
        for mode, typ, syms in sub.params:
            m = {"in": "in " if self.chance_in(syms) else "", "out": "out " if self.t == "vantri" else "in out "}[mode]
            groups.append(f"{', '.join(s.name for s in syms)} : {m}{self.type_name(typ)}")
        formal = f"({'; '.join(groups)})" if groups else ""
        sym = sub.sym
        if sym.cat == "func":
            self.line(d, f"function {sym.name}{formal} return {self.type_name(sym.typ)} is")
        else:
            self.line(d, f"procedure {sym.name}{formal} is")
        if d == 0 and self.t == "ada":
            self.line(1, "procedure PUTINT(X : Integer) is")
            self.line(1, "begin")
            self.line(2, "Ada.Integer_Text_IO.Put(X, 0);")
            self.line(1, "end;")
        for decl in sub.decls:
            self.decl(decl, d + 1)
        self.line(d, "begin")
        self.stmts(sub.body, d + 1)
        self.line(d, "end;")

    @staticmethod
    def chance_in(syms):
        # The mode word "in" is written for some groups and left out for others.
        return len(syms[0].name) % 2 == 0


def render(main, seed, target):
    w = Writer(target)
    if target == "ada":
        w.line(0, "with Ada.Text_IO; use Ada.Text_IO;")
        w.line(0, "with Ada.Integer_Text_IO;")
        w.line(0, "with Ada.Strings.Unbounded; use Ada.Strings.Unbounded;")
        w.line(0, "with Ada.Text_IO.Unbounded_IO; use Ada.Text_IO.Unbounded_IO;")
    w.line(0, f"-- generated by bench/gen.py, seed {seed}")
    w.subprogram(main, 0)
    return "\n".join(w.out) + "\n"


# ---------------------------------------------------------------- --max


def compile_size(compiler, dictionary, text):
    """(compiled OK, code bytes) for the program text."""
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(dictionary, os.path.join(tmp, "INTERP.DIC"))
        with open(os.path.join(tmp, "p.adb"), "w") as f:
            f.write(text)
        run = subprocess.run([compiler, "p.adb", "p.obj"], cwd=tmp, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        out = run.stdout.decode("latin-1")
        m = re.search(r"Compiled OK\r?\n(\d+) lines\. (-?\d+) bytes\.", out)
        if run.returncode != 0 or not m:
            return False, None
        return True, int(m.group(2))


def find_max(seed, compiler, dictionary):
    def fits(n):
        ok, size = compile_size(compiler, dictionary, render(*build_program(seed, n), "vantri"))
        return ok and 0 <= size <= CODE_LIMIT, size

    lo, hi = 200, 400
    while fits(hi)[0]:
        lo, hi = hi, hi * 2
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if fits(mid)[0]:
            lo = mid
        else:
            hi = mid
    return lo, fits(lo)[1]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--lines", type=int, default=1000)
    ap.add_argument("--max", action="store_true", help="the largest program whose code fits")
    ap.add_argument("--ada", action="store_true", help="render the program for GNAT")
    ap.add_argument("--compiler", default=os.path.join(root, "build-bench", "src", "vantri"))
    ap.add_argument("--dictionary", default=os.path.join(root, "INTERP.DIC"))
    ap.add_argument("-o", "--output", help="write the program here instead of standard output")
    args = ap.parse_args()
    lines = args.lines
    if args.max:
        lines, size = find_max(args.seed, args.compiler, args.dictionary)
        print(f"gen.py: seed {args.seed}: {lines} lines, {size} code bytes", file=sys.stderr)
    program = build_program(args.seed, lines)
    text = render(*program, "ada" if args.ada else "vantri")
    if args.output:
        with open(args.output, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
