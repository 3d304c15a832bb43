#!/usr/bin/env python3
"""The tables of the whole-job benchmark (bench/job_compare):
    bench/job_tables.py [--title TEXT] RESULT_DIR
    bench/job_tables.py --summary LABEL=RESULT_DIR...
RESULT_DIR is the scenario's result (bench.txt, lines-*.txt, strace-*.txt).
--summary prints the job, wait and part tables of several runs side by
side (bench/README.md's form), each run under its LABEL.
Prints markdown: the job three ways against its parts and the limit, the
waits the job is made to make, the parts alone, where the job's time goes
(the longest stretches between its output lines, the stretches by step),
and, after a profile pass, what strace saw. Cells are medians over the
rounds. Exit status 1 when any run failed or read back other bytes."""
import collections
import os
import re
import statistics
import sys

KINDS = [("ram", "-local, package in RAM"), ("stick", "-local, package on a stick (FAT)"),
         ("http", "-httpget, lighttpd in the guest")]
# The partitions the job writes and the part that reads its package.
DEVS = ["mtd1", "mtd4", "mtd5"]
SOURCE = {"ram": "read-ram", "stick": "read-stick", "http": "curl"}
TOOL_NAMES = {"memupdate", "busybox", "update"}


def med(values):
    return statistics.median(values) if values else None


def sec(us, digits=2):
    return "—" if us is None else "%.*f s" % (digits, us / 1e6)


def ratio(a, b):
    return "—" if a is None or not b else "%.2f" % (a / b)


class Run:
    """One timed run: a job or a part."""

    def __init__(self, f):
        self.what, self.name, self.round = f[0], f[1], int(f[2])
        self.us, self.status, self.rss, self.cpu, self.procs = (int(x) for x in f[3:8])
        self.verdict = f[8] if len(f) > 8 else "?"


def read_bench(path):
    runs, stops, notes = [], {}, []
    with open(path) as fh:
        for line in fh:
            f = line.split()
            if not f:
                continue
            if f[0] in ("job", "part", "profile") and len(f) >= 9:
                runs.append(Run(f))
            elif f[0] == "stops":
                stops[(f[1], int(f[2]))] = int(f[3])
            elif f[0] == "note":
                notes.append(line[5:].rstrip())
    return runs, stops, notes


def read_waits(path):
    """waits KIND ROUND PID NAME FUNCTION ASKED_US COUNT TOOK_US"""
    out = collections.defaultdict(list)
    with open(path) as fh:
        for line in fh:
            f = line.split()
            if len(f) == 9 and f[0] == "waits":
                out[(f[1], int(f[2]))].append({"pid": int(f[3]), "name": f[4], "fn": f[5], "asked": int(f[6]),
                                               "count": int(f[7]), "took": int(f[8])})
    return out


def read_lines(path):
    """The stamped output of a job: [(us, text)]."""
    out = []
    if not os.path.exists(path):
        return out
    with open(path, errors="replace") as fh:
        for line in fh:
            us, _, text = line.rstrip("\n").partition(" ")
            if us.isdigit():
                out.append((int(us), text))
    return out


def watch_ends(lines):
    """The waits of the watch loops at the end of each process: from a
    worker's "done!" to its process's summary line (or the job's end), as
    the loop notices the job is over only at its next one-second poll."""
    ends = []
    last_done = None
    for us, text in lines:
        t = text.strip()
        if t == "done!":
            last_done = us
        elif (re.match(r"update .* success!$", t) or t == "[jobtime: end]") and last_done is not None:
            ends.append(us - last_done)
            last_done = None
    return ends


def job_waits(wlist, lines):
    """The waits the job is made to make, by kind: (count, microseconds)."""
    tool = [w for w in wlist if w["name"] in TOOL_NAMES]
    def pick(fn, asked):
        c = sum(w["count"] for w in tool if w["fn"] == fn and w["asked"] == asked)
        t = sum(w["took"] for w in tool if w["fn"] == fn and w["asked"] == asked)
        return c, t
    s3 = pick("sleep", 3000000)
    s1 = pick("sleep", 1000000)
    per_s1 = s1[1] / s1[0] if s1[0] else 1e6
    stops = (s3[0], s3[1] + per_s1 * s3[0])
    copies = (s1[0] - s3[0], per_s1 * (s1[0] - s3[0]))
    pauses = pick("usleep", 1000)
    ends = watch_ends(lines)
    polls = (len(ends), sum(ends))
    handover = pick("usleep", 100000)
    return {"stops": stops, "copies": copies, "pauses": pauses, "polls": polls, "handover_polls": handover}


def gaps(lines, n):
    """The n longest stretches between two output lines of a job."""
    out = []
    for (a, ta), (b, tb) in zip(lines, lines[1:]):
        out.append((b - a, ta.strip(), tb.strip()))
    out.sort(key=lambda g: -g[0])
    return out[:n]


def short(text, n=70):
    text = re.sub(r"\s+", " ", text)
    return text if len(text) <= n else text[:n - 1] + "…"


def summarize(d):
    """The medians of one run: {"jobs": {kind: {...}}, "parts": {name: us}, "limit": us, "flash": us}."""
    bench = os.path.join(d, "bench.txt")
    runs, _, _ = read_bench(bench)
    waits = read_waits(bench)
    parts = {}
    for r in runs:
        if r.what == "part" and r.verdict == "ok":
            parts.setdefault(r.name, []).append(r.us)
    parts = {k: med(v) for k, v in parts.items()}
    flash = sum(parts.get("erase-" + x, 0) + parts.get("write-" + x, 0) for x in DEVS)
    limit = parts.get("read-ram", 0) + flash
    jobs = {}
    for kind, _ in KINDS:
        rs = [r for r in runs if r.what == "job" and r.name == kind and r.verdict == "ok"]
        if not rs:
            continue
        ws = [job_waits(waits.get((kind, r.round), []), read_lines(os.path.join(d, "lines-%s-%d.txt" % (kind, r.round))))
              for r in rs]
        tot = [sum(w[k][1] for k in ("stops", "copies", "pauses", "polls")) for w in ws]
        jobs[kind] = {
            "time": med([r.us for r in rs]), "min": min(r.us for r in rs), "max": max(r.us for r in rs),
            "waits": med(tot), "net": med([r.us - t for r, t in zip(rs, tot)]),
            "parts": parts.get("checks", 0) + parts.get("decrypt", 0) + flash + parts.get(SOURCE[kind], 0),
            "w": {k: (med([w[k][0] for w in ws]), med([w[k][1] for w in ws]))
                  for k in ("stops", "copies", "pauses", "polls")},
            "rss": max(r.rss for r in rs)}
    return {"jobs": jobs, "parts": parts, "limit": limit, "flash": flash}


def summary(pairs):
    runs = []
    for p in pairs:
        label, _, d = p.partition("=")
        runs.append((label, summarize(d)))
    names = dict(KINDS)
    print("| board, clock | job | time | fixed waits | job − waits | limit | job / limit | (job − waits) / limit"
          " | parts | (job − waits) / parts |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for label, r in runs:
        for kind, j in r["jobs"].items():
            span = "" if j["max"] - j["min"] < 5000 else " (%.2f–%.2f)" % (j["min"] / 1e6, j["max"] / 1e6)
            print("| %s | %s | %s%s | %s | %s | %s | %s | %s | %s | %s |" % (
                label, names[kind].split(",")[0] + ("" if kind == "http" else ", " + kind.replace("ram", "RAM")),
                sec(j["time"]), span, sec(j["waits"]), sec(j["net"]), sec(r["limit"]), ratio(j["time"], r["limit"]),
                ratio(j["net"], r["limit"]), sec(j["parts"]), ratio(j["net"], j["parts"])))
    print()
    print("| board, clock | job | service stops (3 s + 1 s) | library copies (1 s) | HTTP pauses (1 ms a chunk) |"
          " watch-loop ends | sum |")
    print("|---|---|---|---|---|---|---|")
    for label, r in runs:
        for kind, j in r["jobs"].items():
            def cell(k):
                c, t = j["w"][k]
                return "—" if not c else "%d: %s" % (c, sec(t, 3 if k == "pauses" else 2))
            print("| %s | %s | %s | %s | %s | %s | %s |" % (
                label, names[kind].split(",")[0] + ("" if kind == "http" else ", " + kind.replace("ram", "RAM")),
                cell("stops"), cell("copies"), cell("pauses"), cell("polls"), sec(j["waits"])))
    print()
    rows = [("read-ram", "one read of the package, RAM (`dd bs=256k`)"),
            ("read-stick", "one read from the stick, caches dropped"), ("sha256sum", "coreutils `sha256sum`"),
            ("checks", "checks (`fwpack inspect -k`)"),
            ("check-job", "check-only job (`-check -w`; 1 s library copy in it)"),
            ("decrypt", "decryption (six `aes_decrypt` at once)"), ("erase", "`flash_erase` mtd1 + mtd4 + mtd5"),
            ("write-mtd1", "`nandwrite -p` boot loader"), ("write-mtd4", "`nandwrite -p` kernel"),
            ("write-mtd5", "`nandwrite -p` application"),
            ("shell", "one `sh -c 'cat /proc/cmdline'` (of a hundred)"), ("curl", "`curl -o` from lighttpd"),
            ("limit", "limit (read + erase + write)")]
    print("| part | " + " | ".join(label for label, _ in runs) + " |")
    print("|---|" + "---|" * len(runs))
    for key, text in rows:
        cells = []
        for _, r in runs:
            p = r["parts"]
            if key == "erase":
                v = sum(p.get("erase-" + x, 0) for x in DEVS)
            elif key == "limit":
                v = r["limit"]
            elif key == "shell":
                cells.append("%.1f ms" % (p["shell-100"] / 100 / 1e3) if p.get("shell-100") else "—")
                continue
            else:
                v = p.get(key)
            cells.append(sec(v, 3))
        print("| %s | %s |" % (text, " | ".join(cells)))
    return 0


def main():
    args = sys.argv[1:]
    if args and args[0] == "--summary":
        return summary(args[1:])
    title = None
    if len(args) >= 2 and args[0] == "--title":
        title, args = args[1], args[2:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    d = args[0]
    bench = os.path.join(d, "bench.txt")
    runs, stops, notes = read_bench(bench)
    waits = read_waits(bench)
    bad = [r for r in runs if r.verdict != "ok" or r.status != 0]
    rounds = sorted({r.round for r in runs if r.what in ("job", "part")})

    def times(what, name):
        return [r.us for r in runs if r.what == what and r.name == name and r.verdict == "ok"]

    part = {}
    for r in runs:
        if r.what == "part":
            part.setdefault(r.name, [])
    for name in part:
        part[name] = med(times("part", name))
    flash = sum(part.get("erase-" + d, 0) + part.get("write-" + d, 0) for d in DEVS) if part else None
    limit = (part.get("read-ram") or 0) + flash if part and flash is not None else None

    if title:
        print(title)
        print()
    for n in notes:
        if n.startswith("package") or n.startswith("setup failed"):
            print("- " + n)
    print("- rounds: %d (each cell the median)" % len(rounds))
    print()

    # -- the job against its parts and the limit
    print("The job (`all u-boot -w`, answered y) three ways, against its parts and the limit"
          " (one read of the package from RAM + Debian's flash_erase and nandwrite of the three images):")
    print()
    print("| job | time | fixed waits | job − waits | limit | job / limit | (job − waits) / limit"
          " | parts | (job − waits) / parts | tasks started | CPU of the job's tree | peak RSS |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    job_rows = {}
    for kind, label in KINDS:
        rs = [r for r in runs if r.what == "job" and r.name == kind and r.verdict == "ok"]
        if not rs:
            continue
        tot, net = [], []
        for r in rs:
            w = job_waits(waits.get((kind, r.round), []), read_lines(os.path.join(d, "lines-%s-%d.txt" % (kind, r.round))))
            ws = w["stops"][1] + w["copies"][1] + w["pauses"][1] + w["polls"][1]
            tot.append(ws)
            net.append(r.us - ws)
        job = med([r.us for r in rs])
        wmed = med(tot)
        netmed = med(net)
        parts = None
        if part:
            src = part.get(SOURCE[kind])
            parts = (part.get("checks") or 0) + (part.get("decrypt") or 0) + (flash or 0) + (src or 0)
        job_rows[kind] = (job, wmed, netmed)
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %d | %s | %d KiB |" % (
            label, sec(job), sec(wmed), sec(netmed), sec(limit), ratio(job, limit), ratio(netmed, limit),
            sec(parts), ratio(netmed, parts), med([r.procs for r in rs]), sec(med([r.cpu for r in rs])),
            max(r.rss for r in rs)))
    print()
    print("tasks started: processes and threads (/proc/stat), CPU: user and system time of the job's"
          " processes. ", end="")
    print("parts of a job: the checks (fwpack inspect), the decryption (six aes_decrypt at once), the erase"
          " and write of the three images, and the read of its package from where it lies (RAM: the read;"
          " stick: the read from the stick; HTTP: curl -o). Waits: as counted in each round (below).")
    print()

    # -- the waits
    print("The waits the job is made to make, per job (median of the rounds; count: time slept):")
    print()
    print("| job | service stops (3 s + 1 s) | library copies (1 s) | HTTP pauses (1 ms a chunk) |"
          " watch-loop ends (1-s polls) | sum | hand-over watch polls (100 ms, beside the work) |")
    print("|---|---|---|---|---|---|---|")
    for kind, label in KINDS:
        rs = [r for r in runs if r.what == "job" and r.name == kind and r.verdict == "ok"]
        if not rs:
            continue
        ws = [job_waits(waits.get((kind, r.round), []), read_lines(os.path.join(d, "lines-%s-%d.txt" % (kind, r.round))))
              for r in rs]
        def cell(key):
            c = med([w[key][0] for w in ws])
            t = med([w[key][1] for w in ws])
            if not c:
                return "—"
            return "%d: %s" % (c, sec(t, 3 if key == "pauses" else 2))
        s = med([sum(w[k][1] for k in ("stops", "copies", "pauses", "polls")) for w in ws])
        stop_calls = med([stops.get((kind, r.round), 0) for r in rs])
        print("| %s | %s | %s | %s | %s | %s | %s |" % (
            label, cell("stops"), cell("copies"), cell("pauses"), cell("polls"), sec(s), cell("handover_polls")))
        if not any(waits.get((kind, r.round)) for r in rs):
            print("| (no sleep was counted: waits.so not loaded) | | | | | | |")
        elif stop_calls != med([w["stops"][0] for w in ws]):
            print("| (service stops by the board's calls log: %s) | | | | | | |" % stop_calls)
    print()

    # -- the parts
    if part:
        print("The parts alone, in the same VM:")
        print()
        print("| part | time | note |")
        print("|---|---|---|")
        notes_of = {"read-ram": "dd bs=256k of the package in RAM", "read-stick": "the same from the stick, caches dropped",
                    "sha256sum": "coreutils", "checks": "fwpack inspect -k: CRC, digest, signature; / sha256sum = %s"
                    % ratio(part.get("checks"), part.get("sha256sum")),
                    "check-job": "update -local DIR all -check -w (1 s library copy and watch polls in it)",
                    "decrypt": "the job's six update aes_decrypt at once", "curl": "curl -s -o from lighttpd",
                    "shell-100": "a hundred sh -c 'cat /proc/cmdline': %s each" % (
                        sec(part["shell-100"] / 100, 4) if part.get("shell-100") else "—")}
        for name in ["read-ram", "read-stick", "sha256sum", "checks", "check-job", "decrypt"] + \
                [p + d for d in DEVS for p in ("erase-", "write-")] + ["shell-100", "curl"]:
            if name in part:
                n = notes_of.get(name, "Debian's flash_erase of the partition" if name.startswith("erase")
                                 else "Debian's nandwrite -p of the image" if name.startswith("write") else "")
                print("| %s | %s | %s |" % (name, sec(part[name], 3), n))
        print("| limit | %s | read-ram + erase and write of the three images |" % sec(limit, 3))
        print()

    # -- where the time goes
    for kind, label in KINDS:
        rs = sorted([r for r in runs if r.what == "job" and r.name == kind and r.verdict == "ok"], key=lambda r: r.us)
        if not rs:
            continue
        r = rs[len(rs) // 2]
        lines = read_lines(os.path.join(d, "lines-%s-%d.txt" % (kind, r.round)))
        if not lines:
            continue
        print("Where the time of %s goes: the longest stretches between two lines it printed (round %d, %s):"
              % (label, r.round, sec(r.us)))
        print()
        print("| stretch | from the line | to the line |")
        print("|---|---|---|")
        for g, a, b in gaps(lines, 12):
            print("| %s | %s | %s |" % (sec(g, 3), short(a).replace("|", "/"), short(b).replace("|", "/")))
        print()
    for kind, label in KINDS:
        p = os.path.join(d, "strace-%s.txt" % kind)
        if os.path.exists(p):
            profile(p, label)
    if bad:
        print("FAILED runs:")
        for r in bad:
            print("  %s %s round %d: status %d, %s" % (r.what, r.name, r.round, r.status, r.verdict))
        return 1
    return 0


# ---- the profile pass (strace -f -tt -T)
LINE = re.compile(r"^(\d+) +(\d\d):(\d\d):(\d\d)\.(\d+) (.*)$")


def strace_calls(path):
    """(tid, seconds, name, text) of each system call, an interrupted call
    and its resumption joined."""
    pending = {}
    with open(path, errors="replace") as fh:
        for line in fh:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            tid = int(m.group(1))
            t = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + int(m.group(4)) + float("0." + m.group(5))
            rest = m.group(6)
            if rest.endswith("<unfinished ...>"):
                pending[tid] = (t, rest[:-len("<unfinished ...>")].rstrip())
                continue
            mm = re.match(r"<\.\.\. (\w+) resumed>(.*)$", rest)
            if mm:
                t0, head = pending.pop(tid, (t, mm.group(1) + "("))
                rest = head + mm.group(2)
                t = t0
            if rest.startswith("+++") or rest.startswith("---"):
                continue
            yield tid, t, rest.split("(", 1)[0], rest


def profile(path, label):
    execs = collections.Counter()
    comm = {}
    table = {}        # tid -> its descriptor table: {fd: pass or path}
    passes = []       # reads of the package: one per open
    writes = collections.defaultdict(lambda: [0, 0, collections.Counter()])
    calls = collections.Counter()
    sleeps = collections.Counter()
    shells = collections.Counter()
    pkg = "Program.bin"

    def fds(tid):
        return table.setdefault(tid, {})

    for tid, t, name, rest in strace_calls(path):
        if name == "execve":
            mm = re.match(r'execve\("([^"]*)", \[("(?:[^"\\]|\\.)*")?(.*)', rest)
            if mm and re.search(r"\) = 0( <|$)", rest):
                path = mm.group(1)
                argv0 = (mm.group(2) or '""')[1:-1]
                # busybox runs its applets as /proc/self/exe with the applet's name
                prog = os.path.basename(argv0 if path == "/proc/self/exe" else path)
                execs[prog] += 1
                comm[tid] = prog
                if prog == "sh":
                    mc = re.match(r'^, "-c", "((?:[^"\\]|\\.)*)"', mm.group(3))
                    if mc:
                        shells[re.sub(r"\d+", "N", mc.group(1))[:60]] += 1
            continue
        calls[name] += 1
        if name in ("clone", "clone3", "fork", "vfork"):
            mm = re.search(r"= (\d+)", rest)
            if mm:
                child = int(mm.group(1))
                if "CLONE_FILES" in rest:
                    table[child] = fds(tid)
                else:
                    table[child] = dict(fds(tid))
                comm[child] = comm.get(tid, "?")
        elif name in ("openat", "open"):
            mm = re.match(r'openat?\((?:AT_FDCWD, )?"([^"]*)", ([^)]*)\) = (\d+)', rest)
            if mm:
                f, flags, fd = mm.group(1), mm.group(2), int(mm.group(3))
                if f.endswith(pkg):
                    fds(tid)[fd] = {"file": f, "who": comm.get(tid, "?"), "pid": tid, "bytes": 0, "calls": 0,
                                    "t0": None, "t1": None, "sizes": collections.Counter(), "flags": flags}
                    passes.append(fds(tid)[fd])
                else:
                    fds(tid)[fd] = f
                if "download_stat" in f:
                    calls["open of download_stat.log" + (" with O_SYNC" if "O_SYNC" in flags else "")] += 1
                if "update_rate" in f:
                    calls["open of update_rate.log"] += 1
        elif name == "close":
            mm = re.match(r"close\((\d+)\)", rest)
            if mm:
                fds(tid).pop(int(mm.group(1)), None)
        elif name in ("read", "pread64"):
            mm = re.match(r"p?read(?:64)?\((\d+),.*\) = (\d+)", rest)
            if mm:
                e = fds(tid).get(int(mm.group(1)))
                if isinstance(e, dict):
                    n = int(mm.group(2))
                    e["bytes"] += n
                    e["calls"] += 1
                    e["t0"] = t if e["t0"] is None else e["t0"]
                    e["t1"] = t
                    e["sizes"][n] += 1
        elif name in ("write", "pwrite64"):
            mm = re.match(r"p?write(?:64)?\((\d+),.*\) = (\d+)", rest)
            if mm:
                e = fds(tid).get(int(mm.group(1)))
                if isinstance(e, dict):
                    w = writes[(e["who"], e["file"])]
                    w[0] += int(mm.group(2))
                    w[1] += 1
                    w[2][int(mm.group(2))] += 1
        elif name in ("nanosleep", "clock_nanosleep", "clock_nanosleep_time64"):
            mm = re.search(r"\{tv_sec=(\d+), tv_nsec=(\d+)\}", rest)
            if mm:
                sleeps["%g s" % (int(mm.group(1)) + int(mm.group(2)) / 1e9)] += 1
    print("Profile of %s (one more run under strace -f; times are strace's, slowed by it):" % label)
    print()
    print("- programs started (execve): %d: %s" % (sum(execs.values()), ", ".join(
        "%s %d" % (p, c) for p, c in execs.most_common())))
    print("- shell command lines (sh -c, digits as N): %d: %s" % (sum(shells.values()), "; ".join(
        "%s × %d" % (c.replace("|", "/"), n) for c, n in shells.most_common(8))))
    print("- sleeps by length: %s" % ", ".join("%s × %d" % (k, v)
                                              for k, v in sorted(sleeps.items(), key=lambda kv: -kv[1])))
    for k in ("open of download_stat.log with O_SYNC", "open of download_stat.log", "open of update_rate.log",
              "flock", "ftruncate", "ftruncate64", "fsync", "fdatasync"):
        if calls.get(k):
            print("- %s: %d" % (k, calls[k]))
    for (who, f), (n, c, sizes) in sorted(writes.items()):
        print("- writes to %s by %s: %d calls, %d bytes; sizes %s" % (
            f, who, c, n, ", ".join("%d × %d" % (s, k) for s, k in sizes.most_common(4))))
    print()
    print("Reads of the package, one row per open (a whole pass is a hash, a check or a copy):")
    print()
    print("| process | file | bytes | calls | most read sizes | first to last read |")
    print("|---|---|---|---|---|---|")
    for e in passes:
        if e["bytes"] < 1048576:
            continue
        print("| %s (%d) | %s | %d | %d | %s | %.3f s |" % (
            e["who"], e["pid"], e["file"], e["bytes"], e["calls"],
            ", ".join("%d" % sz for sz, _ in e["sizes"].most_common(2)), e["t1"] - e["t0"]))
    print()


if __name__ == "__main__":
    sys.exit(main())
