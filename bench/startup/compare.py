#!/usr/bin/env python3
"""The program's start-up against a bare Qt Quick window with one button, side by side.

    python3 bench/startup/compare.py [--build build] [--rounds 9] [--no-build]

Builds `corvane-vps` and `bare_quick_window` (unless --no-build), then starts them in turns
under the same environment (an Xvfb of its own when DISPLAY is unset). Both save their first
frame 500 ms after drawing it and print "host: screenshot saved"; the figures are:

first-frame   from starting the process to that line (medians);
idle memory   resident memory (VmRSS) after the window has stood idle for a while after that
              line; the peak (VmHWM) is printed beside it.

The program runs in two profiles: a fresh one (the key-entry screen) and one with a stored
catalogue (the connected screen). Its outside services point nowhere, so nothing waits for the
network. The ratios are program / bare window.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, here)
from measure import profile  # noqa: E402

DONE = "host: screenshot saved"


def status(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            return int(re.search(field + r":\s+(\d+)", f.read()).group(1))
    except (OSError, AttributeError):
        return 0


def start_once(program, home, idle):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_RUNTIME_DIR": home,
        "CORVANE_SCREENSHOT": os.path.join(home, "shot.png"),
        # No remote configuration, crash upload or flag service: nothing waits on the network.
        "CORVANE_REMOTE_CONFIG_URL": "",
        "CORVANE_CRASH_REPORT_URL": "",
        "CORVANE_PRIORITY_BASE_URL": "http://127.0.0.1:9",
    })
    env.pop("QT_QPA_PLATFORM", None)
    started = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = []

    def read():
        for raw in process.stdout:
            if DONE.encode() in raw and not seen:
                seen.append(time.monotonic())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    while not seen and time.monotonic() - started < 60 and process.poll() is None:
        time.sleep(0.005)
    result = None
    if seen:
        time.sleep(idle)
        result = ((seen[0] - started) * 1000, status(process.pid, "VmRSS") / 1024, status(process.pid, "VmHWM") / 1024)
    process.kill()
    process.wait()
    reader.join(timeout=2)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(source, "build"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--idle", type=float, default=2.0, help="seconds idle before the memory is read")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    if not os.environ.get("DISPLAY"):
        wrapper = os.path.join(source, "tests", "support", "with-xvfb.sh")
        os.execv(wrapper, [wrapper, sys.executable, *sys.argv])

    if not args.no_build:
        subprocess.run(["cmake", "--build", build, "--target", "corvane-vps", "bare_quick_window"], check=True)
    program = os.path.join(build, "stage", "bin", "corvane-vps")
    bare = os.path.join(build, "stage", "bin", "bare_quick_window")

    runs = {
        "bare window": (bare, profile(0)),
        "program, fresh": (program, profile(0)),
        "program, stored": (program, profile(1)),
    }
    figures = {label: [] for label in runs}
    for _ in range(args.rounds):
        for label, (binary, home) in runs.items():
            result = start_once(binary, home, args.idle)
            if result:
                figures[label].append(result)

    def medians(label):
        values = figures[label]
        if not values:
            return None
        return tuple(statistics.median(v[i] for v in values) for i in range(3))

    print("environment: QSG_RHI_BACKEND=%s QT_QUICK_BACKEND=%s QSG_RENDER_LOOP=%s" % (
        os.environ.get("QSG_RHI_BACKEND", "-"), os.environ.get("QT_QUICK_BACKEND", "-"),
        os.environ.get("QSG_RENDER_LOOP", "-")))
    for label in runs:
        m = medians(label)
        if m is None:
            print("%-16s no result" % label)
            continue
        print("%-16s runs=%d first-frame=%.0f ms idle-rss=%.1f MiB peak-rss=%.1f MiB" % (
            label, len(figures[label]), *m))
    base = medians("bare window")
    if base:
        for label in ("program, fresh", "program, stored"):
            m = medians(label)
            if m:
                print("%-16s ratio first-frame=%.2f idle-rss=%.2f peak-rss=%.2f" % (
                    label, m[0] / base[0], m[1] / base[1], m[2] / base[2]))


if __name__ == "__main__":
    main()
