#!/usr/bin/env python3
"""Turns the JSON output of interleaved benchmark rounds into RESULTS.md and
the data files of its plots.

Usage: summarise.py OUT_DIR MACHINE_FILE ROUND_JSON...

Every benchmark is named <family>/<implementation>/<case>; its figure is the
median over the rounds of its real time per iteration. Each implementation is
set beside the anchors of its family with the same case, as a ratio of medians:
zurin's time over the anchor's, so below 1 is faster. The goals are those the
project set itself; a figure is not a test and nothing fails on it.
"""

import json
import re
import statistics
import sys
from collections import defaultdict
from pathlib import Path

# family -> anchors, in the order they are shown
ANCHORS = {
    "crc32": ["isal", "zlib", "zurin_table", "memory_read"],
    "md5": ["openssl"],
    "lookup": ["bsearch"],
    "load": ["fread"],
    "versioninfo": ["read_pass"],
    "patch": ["minimal_applier", "bspatch"],
    "delta": ["bsdiff"],
}

# (family, implementation, anchor, case pattern) -> the goal for the time ratio
GOALS = [
    ("crc32", "zurin", "isal", r"^268435456$", "≤ 1.00"),
    ("crc32", "zurin", "zurin_table", r"^268435456$", "≤ 0.167 (6× faster)"),
    ("md5", "zurin", "openssl", r"^1048576$", "≤ 1.00"),
    ("md5", "zurin", "openssl", r"^32$", "≤ 0.952 (1.05× the calls)"),
    ("lookup", "zurin", "bsearch", r"^(1000|100000)/threads", "≤ 0.50"),
    ("lookup", "zurin", "bsearch", r"^10000000/threads", "≤ 0.714 (1.4×)"),
    ("load", "zurin", "fread", r"^256$", "≤ 0.60"),
    ("load", "zurin_no_thp", "fread", r"^256$", "≤ 1.10"),
    ("versioninfo", "zurin", "read_pass", r"threads:1$", "≤ 1.50"),
    ("patch", "zurin", "minimal_applier", r".", "≤ 1.05"),
    ("patch", "zurin", "bspatch", r".", "≤ 0.90"),
]

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def normalised(name):
    """load/zurin/16/min_time:0.500/real_time -> load/zurin/16"""
    parts = [p for p in name.split("/")
             if not re.match(r"^(min_time|real_time|iterations|repeats|manual_time)", p)]
    return "/".join(parts)


def collect(paths):
    times = defaultdict(list)
    counters = defaultdict(lambda: defaultdict(list))
    for path in paths:
        data = json.loads(Path(path).read_text())
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            name = normalised(b["name"])
            times[name].append(b["real_time"] * UNIT_NS[b.get("time_unit", "ns")])
            for key, value in b.items():
                if key.endswith("_MiB") or key in ("delta_bytes", "bsdiff_bytes"):
                    counters[name][key].append(value)
    medians = {name: statistics.median(v) for name, v in times.items()}
    rounds = {name: len(v) for name, v in times.items()}
    counter_medians = {name: {k: statistics.median(v) for k, v in c.items()}
                       for name, c in counters.items()}
    return medians, rounds, counter_medians


def split(name):
    parts = name.split("/")
    return parts[0], (parts[1] if len(parts) > 1 else ""), "/".join(parts[2:])


def pretty_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def goal_of(family, impl, anchor, case):
    for f, i, a, pattern, goal in GOALS:
        if (f, i, a) == (family, impl, anchor) and re.search(pattern, case):
            return goal
    return ""


def anchor_case(medians, family, anchor, case):
    """The anchor's case: the same, or the same without its thread count."""
    for candidate in (case, re.sub(r"/?threads:\d+$", "", case)):
        if f"{family}/{anchor}/{candidate}" in medians:
            return candidate
    return None


def family_table(family, names, medians, rounds, counters):
    anchors = [a for a in ANCHORS.get(family, [])
               if any(split(n)[1] == a for n in names)]
    impls = sorted({split(n)[1] for n in names} - set(anchors))
    lines = [f"### {family}", ""]
    header = "| case | implementation | median | rounds |"
    rule = "|---|---|---:|---:|"
    for a in anchors:
        header += f" ÷ {a} | goal |"
        rule += "---:|---|"
    extra_keys = sorted({k for n in names for k in counters.get(n, {})})
    for k in extra_keys:
        header += f" {k} |"
        rule += "---:|"
    lines += [header, rule]
    cases = sorted({split(n)[2] for n in names}, key=case_key)
    for case in cases:
        for impl in impls + anchors:
            name = f"{family}/{impl}/{case}"
            if name not in medians:
                continue
            row = f"| {case} | {impl} | {pretty_time(medians[name])} | {rounds[name]} |"
            for a in anchors:
                ac = anchor_case(medians, family, a, case)
                if impl in anchors or ac is None:
                    row += " | |"
                    continue
                ratio = medians[name] / medians[f"{family}/{a}/{ac}"]
                row += f" {ratio:.3f} | {goal_of(family, impl, a, case)} |"
            for k in extra_keys:
                v = counters.get(name, {}).get(k)
                row += f" {v:.3g} |" if v is not None else " |"
            lines.append(row)
    scaling = thread_scaling(family, names, medians)
    if scaling:
        lines += ["", "Calls per second on 8 threads over 1 thread:", ""]
        lines += [f"- {impl} {case}: {ratio:.2f}×" for impl, case, ratio in scaling]
    return lines + [""]


def thread_scaling(family, names, medians):
    out = []
    for n in sorted(names, key=lambda n: case_key(split(n)[2])):
        _, impl, case = split(n)
        m = re.match(r"^(.*?)/?threads:8$", case)
        if not m:
            continue
        one = f"{family}/{impl}/{m.group(1)}/threads:1" if m.group(1) else f"{family}/{impl}/threads:1"
        if one in medians:
            out.append((impl, m.group(1), medians[one] / medians[n]))
    return out


def case_key(case):
    return [int(p) if p.isdigit() else p for p in re.split(r"[/:]", case)]


def write_plot_data(out_dir, medians):
    """load.dat: MiB and GB/s per form; lookup.dat: entries and ns per call.
    A plot without figures gets no data file. Returns the plots written."""
    written = []
    load = defaultdict(dict)
    for name, ns in medians.items():
        family, impl, case = split(name)
        if family == "load" and case.isdigit():
            load[int(case)][impl] = (int(case) << 20) / ns  # bytes per ns = GB/s
    forms = ["zurin", "zurin_no_thp", "fread"]
    if load:
        written.append("load")
        with open(out_dir / "load.dat", "w") as f:
            f.write("# MiB " + " ".join(forms) + " (GB/s)\n")
            for size in sorted(load):
                f.write(f"{size} " + " ".join(f"{load[size].get(x, 'NaN')}" for x in forms) + "\n")
    lookup = defaultdict(dict)
    for name, ns in medians.items():
        family, impl, case = split(name)
        m = re.match(r"^(\d+)/threads:1$", case)
        if family == "lookup" and m:
            lookup[int(m.group(1))][impl] = ns
    impls = ["zurin", "bsearch"]
    if lookup:
        written.append("lookup")
        with open(out_dir / "lookup.dat", "w") as f:
            f.write("# entries " + " ".join(impls) + " (ns per call, 1 thread)\n")
            for size in sorted(lookup):
                f.write(f"{size} " + " ".join(f"{lookup[size].get(x, 'NaN')}" for x in impls) + "\n")
    return written


def main():
    out_dir = Path(sys.argv[1])
    machine = Path(sys.argv[2]).read_text().strip()
    medians, rounds, counters = collect(sys.argv[3:])
    families = defaultdict(list)
    for name in medians:
        families[split(name)[0]].append(name)
    order = [f for f in ANCHORS if f in families]
    others = sorted(n for f in set(families) - set(ANCHORS) for n in families[f])

    lines = [
        "# Benchmark results",
        "",
        "Made by `bench/run.sh` in one run: every benchmark program of the release",
        "build, in interleaved rounds; each figure is the median over the rounds of",
        "the real time of one call, and each ratio is zurin's median over the",
        "anchor's, measured side by side (below 1 is faster than the anchor). The",
        "goals are the project's own; nothing fails on a figure.",
        "",
        "## Machine",
        "",
        machine,
        "",
        "## Plots",
        "",
    ]
    plots = write_plot_data(out_dir, medians)
    titles = {"load": "Load throughput against file size",
              "lookup": "Lookup time against table size"}
    for plot in ("load", "lookup"):
        lines.append(f"![{titles[plot]}]({plot}.png)" if plot in plots
                     else f"({titles[plot]}: no figures in this run.)")
    lines += ["", "## Figures", "",
              "Notes: below 32 MiB glibc's malloc serves a freed buffer again, so at",
              "16 MiB the `fread` anchor writes into pages that are resident already and",
              "the load's ratio there is the cost of the checksum, which the anchor does",
              "not compute; from 64 MiB on every buffer is fresh memory. The thread",
              "figures are only as good as the cores the machine had free: the load",
              "average at the start is in the table above.", ""]
    for family in order:
        lines += family_table(family, families[family], medians, rounds, counters)
    if others:
        lines += ["### other figures", "", "| benchmark | median | rounds |", "|---|---:|---:|"]
        lines += [f"| {n} | {pretty_time(medians[n])} | {rounds[n]} |" for n in others]
        lines.append("")
    (out_dir / "RESULTS.md").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
