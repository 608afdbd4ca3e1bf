"""The measurements of scripts/bench-mass, run inside its network namespace.

argv[1]: the Release build folder. Starts the responder (and, for the floor, the
echo half of the raw UDP pair), measures, stops them, prints the table.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
responder_path = f"{build}/tests/kelvast_mass_responder"
bench = f"{build}/bench/kelvast_mass_bench"
cli = f"{build}/cli/kelvast-snmp"
COUNT = 65536


def start(args):
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if p.stdout.readline().strip() != "ready":
        sys.exit(f"{args[0]} did not start")
    return p


def stop(p):
    p.terminate()
    p.wait()


def fields(line):
    return dict(kv.split("=", 1) for kv in line.split() if "=" in kv)


def run_bench(*args):
    out = subprocess.run([bench, *map(str, args)], capture_output=True, text=True, check=True).stdout
    line = out.splitlines()[0]
    print("  " + out.strip().replace("\n", "\n  "))
    return fields(line)


def hyperfine(command, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        subprocess.run(["hyperfine", "--style", "none", "--runs", str(runs), "--export-json", f.name,
                        command], check=True, stdout=subprocess.DEVNULL)
        r = json.load(open(f.name))["results"][0]
    return r["mean"], r["stddev"], r["user"] + r["system"]


def totals(command):
    err = subprocess.run(command, shell=True, capture_output=True, text=True).stderr
    m = re.search(r"answered (\d+)", err)
    print("  " + err.strip())
    return int(m.group(1)) if m else 0


def floor_window(window, runs):
    """The floor at one window: the mean time of several runs, as hyperfine
    gives the scan's, so that neither side is a single lucky run."""
    seconds = [COUNT / float(run_bench("floor", COUNT, window, 7000)["rate"]) for _ in range(runs)]
    mean = sum(seconds) / len(seconds)
    return {"window": str(window), "rate": COUNT / mean}


print("== floor: raw UDP sender and echo (same system calls, no SNMP), 5 runs each")
echo = start([bench, "echo", "7000"])
floor = max((floor_window(w, 5) for w in (100, 1000, 10000, 65536)), key=lambda r: r["rate"])
print(f"  best window {floor['window']}: {floor['rate']:.0f}/s (mean of 5 runs)")
stop(echo)

responder = start([responder_path])
print("== kelvast-snmp scan of 127.1.0.0/16, every agent exists (hyperfine, 5 runs each)")
scan = None
# The rate limit is for real networks; a benchmark turns it off. "auto" is the
# window the program sizes itself.
for window in ("auto", 1000, 10000, 65536):
    size = "" if window == "auto" else f"--window {window} "
    command = f"{cli} scan -v 2c -t 1 -r 1 --rate unlimited {size}127.1.0.0/16 > /dev/null"
    mean, sd, cpu = hyperfine(command, 5)
    answered = totals(command.replace("> /dev/null", "> /dev/null"))
    print(f"  window {window}: {mean:.3f} s +- {sd:.3f}, {COUNT / mean:.0f}/s, "
          f"CPU {cpu * 1e6 / COUNT:.2f} us per GET, answered {answered}")
    if scan is None or mean < scan["mean"]:
        scan = {"window": window, "mean": mean, "rate": COUNT / mean, "cpu": cpu * 1e6 / COUNT,
                "answered": answered}

# The machine's speed drifts within a run (the floor has moved by 1.5x from
# one minute to the next on the development VM), and the phases above are
# minutes apart. So the two are also timed in pairs, back to back, each at its
# best window above: the ratio of each pair, and their median.
print("== scan and floor in pairs, back to back (7 pairs)")
echo = start([bench, "echo", "7000"])
window_args = [] if scan["window"] == "auto" else ["--window", str(scan["window"])]
pair_command = [cli, "scan", "-v", "2c", "-t", "1", "-r", "1", "--rate", "unlimited",
                *window_args, "127.1.0.0/16"]
pairs = []
for _ in range(7):
    floor_rate = float(run_bench("floor", COUNT, floor["window"], 7000)["rate"])
    t0 = time.perf_counter()
    subprocess.run(pair_command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    scan_rate = COUNT / (time.perf_counter() - t0)
    pairs.append(scan_rate / floor_rate)
    print(f"  scan {scan_rate:.0f}/s, floor {floor_rate:.0f}/s: {pairs[-1]:.2f}")
stop(echo)
pairs.sort()
paired = pairs[len(pairs) // 2]

print("== the engine in process (TSNMPAsync), CPU per GET")
engine = [run_bench("kelvast", COUNT, w) for w in (1000, 10000)]
print("== net-snmp asynchronous API (one session, snmp_sess_async_send)")
netsnmp = [run_bench("netsnmp", COUNT, w) for w in (100, 1000, 10000)]
best_netsnmp = max(netsnmp, key=lambda r: float(r["rate"]))
stop(responder)

print("== 25 % of the addresses exist: kelvast-snmp scan against onesixtyone (version 1)")
responder = start([responder_path, "--exist", "250"])
expected = int(subprocess.run([bench, "expect", str(COUNT), "250"], capture_output=True,
                              text=True).stdout)
ours_cmd = f"{cli} scan -v 1 -t 1 -r 1 --rate unlimited 127.1.0.0/16 > /dev/null"
ours_mean, ours_sd, _ = hyperfine(ours_cmd, 3)
ours_found = totals(ours_cmd)
with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
    f.write("meadow\n")
    communities = f.name
theirs_cmd = f"onesixtyone -c {communities} -w 0 127.1.0.0/16 > /tmp/kelvast-onesixtyone.out"
theirs_mean, theirs_sd, _ = hyperfine(theirs_cmd, 2)
# onesixtyone ends a line only after a non-empty description: count the
# community marks, not the lines.
theirs_found = open("/tmp/kelvast-onesixtyone.out").read().count("[meadow]")
os.unlink(communities)
stop(responder)
print(f"  existing agents {expected}; kelvast-snmp {ours_mean:.3f} s +- {ours_sd:.3f}, found "
      f"{ours_found}; onesixtyone {theirs_mean:.3f} s +- {theirs_sd:.3f}, found {theirs_found}")

best_engine = min(engine, key=lambda r: float(r["cpu_us_per_get"]))
rows = [
    ("scan /16 rate vs raw UDP floor", f"{scan['rate']:.0f}/s", f"{float(floor['rate']):.0f}/s",
     scan["rate"] / float(floor["rate"]), ">= 0.8"),
    ("scan /16 rate vs raw UDP floor, median of 7 pairs back to back",
     f"pairs {pairs[0]:.2f} to {pairs[-1]:.2f}", "", paired, ">= 0.8"),
    ("scan /16 rate vs net-snmp async (best window " + best_netsnmp["window"] + ")",
     f"{scan['rate']:.0f}/s", f"{float(best_netsnmp['rate']):.0f}/s",
     scan["rate"] / float(best_netsnmp["rate"]), ">= 5"),
    ("scan /16 lost", str(COUNT - scan["answered"]), "net-snmp lost " + best_netsnmp["lost"], None,
     "0"),
    ("25 % existing: scan time vs onesixtyone", f"{ours_mean:.2f} s", f"{theirs_mean:.2f} s",
     ours_mean / theirs_mean, "<= 0.5"),
    ("25 % existing: missed", str(expected - ours_found), f"onesixtyone missed {expected - theirs_found}",
     None, "0"),
    ("CPU per GET, engine vs net-snmp async", f"{float(best_engine['cpu_us_per_get']):.2f} us",
     f"{float(best_netsnmp['cpu_us_per_get']):.2f} us",
     float(best_netsnmp["cpu_us_per_get"]) / float(best_engine["cpu_us_per_get"]), ">= 3 (theirs/ours)"),
    ("CPU per GET, scan process vs net-snmp async", f"{scan['cpu']:.2f} us",
     f"{float(best_netsnmp['cpu_us_per_get']):.2f} us",
     float(best_netsnmp["cpu_us_per_get"]) / scan["cpu"], ">= 3 (theirs/ours)"),
]
print("\n| what | ours | against | ratio | goal |\n|---|---|---|---|---|")
for what, ours, theirs, ratio, goal in rows:
    print(f"| {what} | {ours} | {theirs} | {'' if ratio is None else f'{ratio:.2f}'} | {goal} |")
