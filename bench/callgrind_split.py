"""Where the instructions of a controller run go, from a callgrind profile.

The controller is loaded from an anonymous memory file, so callgrind sees its
code as an unnamed object with functions named by address. The load address is
recovered by matching those addresses against the library's own symbol table,
which names the controller's functions again.

A profile is split by who executes the instruction:
  controller  the self cost of every function of libvq.so
  formatting  everything under the controller's calls into the C library's
              printf family (snprintf and what it calls)
  c_library   everything under its other C library calls (strlen, memcpy)
  host        everything under its calls into the host program: the host kit's
              slot functions, the dispatch and the null host itself
  other       the rest of the process: loading, threads, the host's main
Only the difference between a short and a long run is used, so start-up and
shutdown cancel and what remains is the cost of the extra cycles.
"""

from __future__ import annotations

import collections
import re
import subprocess
from dataclasses import dataclass, field

ADDRESS_NAME = re.compile(r"^0x[0-9a-f]+$")


@dataclass
class profile:
    summary: int = 0
    function_object: dict[str, str] = field(default_factory=dict)  # function key -> object name
    function_name: dict[str, str] = field(default_factory=dict)
    self_cost: collections.Counter = field(default_factory=collections.Counter)
    call_cost: collections.Counter = field(default_factory=collections.Counter)  # (caller, callee) -> inclusive


def read_profile(path: str) -> profile:
    names: dict[str, dict[str, str]] = {"ob": {}, "fl": {}, "fn": {}}

    def name_of(kind: str, text: str) -> str:
        # "(12) name" defines id 12, "(12)" refers to it, a bare name has no id.
        match = re.match(r"^\((\d+)\)(?: (.*))?$", text)
        if not match:
            return text
        ident, name = match.groups()
        if name is not None:
            names[kind][ident] = name
        return names[kind].get(ident, ident)

    result = profile()
    current_object = ""
    current_function = ""
    callee = None
    callee_object = None
    pending_call = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                fields = line.split()
                cost = int(fields[-1]) if len(fields) > 1 else 0
                if pending_call:
                    result.call_cost[(current_function, callee)] += cost
                    if callee_object is not None:
                        result.function_object.setdefault(callee, callee_object)
                    pending_call = False
                    callee_object = None
                else:
                    result.self_cost[current_function] += cost
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                current_object = name_of("ob", value)
            elif key == "fn":
                name = name_of("fn", value)
                current_function = f"{current_object}|{name}"
                result.function_object[current_function] = current_object
                result.function_name[current_function] = name
            elif key == "cob":
                callee_object = name_of("ob", value)
            elif key == "cfn":
                name = name_of("fn", value)
                callee = f"{callee_object if callee_object is not None else current_object}|{name}"
                result.function_name[callee] = name
            elif key == "calls":
                pending_call = True
            elif key in ("fl", "fi", "fe", "cfi", "cfl", "jfi"):
                name_of("fl", value)
            elif key == "jfn":
                name_of("fn", value)
            elif line.startswith("summary:"):
                result.summary = int(line.split()[1])
    return result


def library_symbols(library: str) -> dict[int, str]:
    """Function start offsets of the library, demangled."""
    listing = subprocess.run(["nm", "-C", "--defined-only", library], check=True, capture_output=True,
                             text=True).stdout
    symbols = {}
    for entry in listing.splitlines():
        parts = entry.split(maxsplit=2)
        if len(parts) == 3 and parts[1] in "tTwW":
            symbols[int(parts[0], 16)] = parts[2]
    return symbols


def controller_functions(run: profile, symbols: dict[int, str]) -> dict[str, str]:
    """Function keys of the controller's code, with their symbol names."""
    unnamed = {key: int(name, 16) for key, name in run.function_name.items() if ADDRESS_NAME.match(name)}
    bases = collections.Counter(address - offset for address in unnamed.values() for offset in symbols
                                if (address - offset) % 4096 == 0)
    if not bases:
        return {}
    base, matches = bases.most_common(1)[0]
    if matches < 3:
        return {}
    return {key: symbols[address - base] for key, address in unnamed.items() if address - base in symbols}


@dataclass
class split:
    total: float
    controller: float
    formatting: float
    c_library: float
    host: float
    other: float
    controller_functions: dict[str, float]


def classify_callee(run: profile, callee: str, executable: str) -> str:
    callee_object = run.function_object.get(callee, "")
    callee_name = run.function_name.get(callee, "")
    if callee_object == executable:
        return "host"
    if "libc.so" in callee_object:
        return "formatting" if "printf" in callee_name else "c_library"
    return "other"


def split_profile(run: profile, controller: dict[str, str], executable: str) -> split:
    own = sum(run.self_cost[key] for key in controller)
    calls_from: dict[str, list[tuple[str, int]]] = collections.defaultdict(list)
    for (caller, callee), cost in run.call_cost.items():
        calls_from[caller].append((callee, cost))
    shares = collections.Counter()
    for caller in controller:
        for callee, cost in calls_from[caller]:
            if callee in controller:
                continue
            if ADDRESS_NAME.match(run.function_name.get(callee, "")):
                # A linkage stub of the library (its PLT): it jumps on to the
                # C library, so its cost and its callee's go to the callee.
                inner = calls_from[callee]
                inner_total = sum(c for _, c in inner)
                for target, inner_cost in inner:
                    shares[classify_callee(run, target, executable)] += inner_cost
                if inner:
                    first = classify_callee(run, inner[0][0], executable)
                    shares[first] += cost - inner_total
                else:
                    shares["other"] += cost
            else:
                shares[classify_callee(run, callee, executable)] += cost
    per_function = collections.Counter()
    for key, name in controller.items():
        per_function[name] += run.self_cost[key]
    known = own + shares["formatting"] + shares["c_library"] + shares["host"]
    return split(total=run.summary, controller=own, formatting=shares["formatting"],
                 c_library=shares["c_library"], host=shares["host"] + shares["other"],
                 other=run.summary - known - shares["other"], controller_functions=dict(per_function))


def per_cycle(short: split, long: split, cycles: int) -> split:
    def step(a: float, b: float) -> float:
        return (b - a) / cycles

    names = set(short.controller_functions) | set(long.controller_functions)
    return split(
        total=step(short.total, long.total),
        controller=step(short.controller, long.controller),
        formatting=step(short.formatting, long.formatting),
        c_library=step(short.c_library, long.c_library),
        host=step(short.host, long.host),
        other=step(short.other, long.other),
        controller_functions={name: step(short.controller_functions.get(name, 0),
                                         long.controller_functions.get(name, 0)) for name in names},
    )


def inclusive_by_name(run: profile) -> tuple[collections.Counter, collections.Counter]:
    """Inclusive and self cost of every function, by name (calls to itself not counted twice)."""
    inclusive = collections.Counter()
    own = collections.Counter()
    for key, cost in run.self_cost.items():
        name = run.function_name.get(key, key)
        inclusive[name] += cost
        own[name] += cost
    for (caller, callee), cost in run.call_cost.items():
        if caller != callee:
            inclusive[run.function_name.get(caller, caller)] += cost
    return inclusive, own
