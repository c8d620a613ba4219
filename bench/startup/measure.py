#!/usr/bin/env python3
"""Start-up and import timings of the real program, for a machine without a display.

Run it under Xvfb, with the program's stand-in cores on PATH if the tunnel matters:

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/startup/measure.py build/stage/bin/corvane-vps

first-frame   the time from starting the program to its "host: screenshot saved" line (the first
              drawn frame plus the fixed 500 ms the host waits before it grabs), for a profile with
              an empty catalogue and one with 10,000 stored servers, started in turns; medians.
import        the program's window is up; a second start hands it a configure deep link to a local
              subscription service that answers with N servers. From the link until the "Servers
              added" message: the longest gap between two rendered frames (QSG_RENDER_TIMING), and
              the peak memory (VmHWM). With PERF=1 (Debian's linux-perf) it also samples the program
              and reports the longest stretch its GUI thread was busy without a break: what a user
              would feel as a frozen window, which the frame gaps alone cannot show, since the render
              thread keeps animating the spinner on its own.
"""

import http.server
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def links(count):
    return [
        "vless://11111111-2222-3333-4444-%012d@s%d.example.net:443?type=ws&security=tls&path=%%2Fws"
        "&sni=s%d.example.net#de%%3A%%20Server%%20%d%%20%%26Premium" % (i, i, i, i)
        for i in range(count)
    ]


def profile(count):
    """A home folder whose settings hold a manual catalogue of `count` servers."""
    home = tempfile.mkdtemp(prefix="corvane-measure-")
    folder = os.path.join(home, ".config", "Corvane VPS")
    os.makedirs(folder)
    if count:
        record = {
            "expires_at": "2099-01-01T00:00:00.000Z",
            "source": "manual",
            "source_url": None,
            "servers": links(count),
            "traffic_limit_bytes": None,
            "traffic_used_bytes": None,
            "server_nodes": {},
        }
        text = json.dumps(record, separators=(",", ":"))
        escaped = text.replace("\\", "\\\\").replace('"', '\\"')
        with open(os.path.join(folder, "Corvane VPS.conf"), "w") as f:
            f.write('[General]\nsubscription_json="%s"\n' % escaped)
    return home


def environment(home, extra=None):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_RUNTIME_DIR": home,
        "CORVANE_SCREENSHOT": os.path.join(home, "shot.png"),
    })
    env.pop("QT_QPA_PLATFORM", None)
    env.update(extra or {})
    return env


def read_lines(process, lines):
    for raw in process.stdout:
        lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))


def run(program, home, arguments=(), extra=None, until="host: screenshot saved", limit=60):
    started = time.monotonic()
    process = subprocess.Popen([program, *arguments], env=environment(home, extra),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = []
    reader = threading.Thread(target=read_lines, args=(process, lines), daemon=True)
    reader.start()
    peak = 0
    while time.monotonic() - started < limit:
        if any(until in text for _, text in lines):
            break
        try:
            with open("/proc/%d/status" % process.pid) as f:
                peak = max(peak, int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)))
        except (OSError, AttributeError):
            pass
        time.sleep(0.01)
    time.sleep(0.3)
    try:
        with open("/proc/%d/status" % process.pid) as f:
            peak = max(peak, int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)))
    except (OSError, AttributeError):
        pass
    process.kill()
    process.wait()
    reader.join(timeout=2)
    return started, lines, peak


def first_frame(programs, rounds):
    """`programs` maps a label to (program, extra environment); all are started in turns."""
    homes = {0: profile(0), 10000: profile(10000)}
    times = {(label, count): [] for label in programs for count in homes}
    for _ in range(rounds):
        for label, (program, extra) in programs.items():
            for count, home in homes.items():
                started, lines, _ = run(program, home, extra=extra)
                done = [t for t, text in lines if "host: screenshot saved" in text]
                if done:
                    times[(label, count)].append((done[0] - started) * 1000)
    for (label, count), values in times.items():
        print("first-frame %-8s servers=%-6d runs=%d median=%.0f ms  all=%s" % (
            label, count, len(values), statistics.median(values) if values else -1,
            " ".join("%.0f" % t for t in values)))
    for label in programs:
        empty, full = times[(label, 0)], times[(label, 10000)]
        if empty and full:
            print("first-frame %-8s difference (10000 - empty), medians: %.0f ms" % (
                label, statistics.median(full) - statistics.median(empty)))


class Service(http.server.BaseHTTPRequestHandler):
    bodies = {}

    def do_GET(self):
        body = Service.bodies.get(self.path.split("?")[0])
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


def busy_runs(perf_data, tid, begin, end):
    """The longest stretch in [begin, end] (perf clock, seconds) in which thread `tid` was on the
    CPU at every sample, in ms; None without perf data."""
    try:
        out = subprocess.run(["perf", "script", "-i", perf_data, "--tid", str(tid), "-F", "time"],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    times = [float(x.strip().rstrip(":")) for x in out.split() if x.strip()]
    times = [t for t in times if begin <= t <= end]
    if not times:
        return 0.0
    longest, run_start = 0.0, times[0]
    for previous, current in zip(times, times[1:]):
        # Samples come every millisecond while the thread runs.
        if current - previous > 0.004:
            longest = max(longest, previous - run_start)
            run_start = current
    return max(longest, times[-1] - run_start) * 1000


def import_gaps(program, counts, use_perf):
    """The window is up first; the link then comes from a second start, which hands it over."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for count in counts:
        Service.bodies["/sub/%d" % count] = json.dumps(
            {"expires_at": "2099-01-01T00:00:00Z", "servers": links(count)}).encode()
        home = profile(0)
        address = "http://127.0.0.1:%d/sub/%d" % (server.server_port, count)
        link = "corvane://configure?url=" + urllib.parse.quote(address, safe="")
        env = environment(home, {"QSG_RENDER_TIMING": "1"})
        perf_data = os.path.join(home, "perf.data")
        command = [program]
        if use_perf:
            command = ["perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-F", "1000", "-o", perf_data, "--", program]
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = []
        reader = threading.Thread(target=read_lines, args=(process, lines), daemon=True)
        reader.start()
        started = time.monotonic()
        while not any("host: screenshot saved" in text for _, text in lines) and time.monotonic() - started < 60:
            time.sleep(0.01)
        time.sleep(0.5)
        subprocess.run([program, link], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        peak = 0
        while not any("ui: message shown:" in text for _, text in lines) and time.monotonic() - started < 120:
            try:
                with open("/proc/%d/status" % program_pid(process, use_perf)) as f:
                    peak = max(peak, int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)))
            except (OSError, AttributeError, ValueError):
                pass
            time.sleep(0.01)
        time.sleep(0.3)
        pid = program_pid(process, use_perf)
        try:
            with open("/proc/%d/status" % pid) as f:
                peak = max(peak, int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)))
        except (OSError, AttributeError, ValueError):
            pass
        if use_perf and pid:
            os.kill(pid, signal.SIGTERM)
            process.wait(timeout=30)
        else:
            process.kill()
            process.wait()
        reader.join(timeout=2)
        begin = [t for t, text in lines if "Configure URL received" in text]
        end = [t for t, text in lines if "ui: message shown:" in text]
        # The basic loop prints "Frame rendered"; the threaded loop "frame rendered" from its render
        # thread, which keeps drawing animations while the GUI thread has nothing to change.
        frames = [t for t, text in lines if "rame rendered" in text]
        if not begin or not end:
            print("import servers=%d: no result" % count)
            continue
        window = [t for t in frames if begin[0] <= t <= end[0]]
        marks = [begin[0], *window, end[0]]
        gaps = [(b - a) * 1000 for a, b in zip(marks, marks[1:])]
        stall = ""
        if use_perf and pid:
            # perf's clock is CLOCK_MONOTONIC, as time.monotonic() here.
            # The list takes the new catalogue around the message: the settle time after it counts.
            busy = busy_runs(perf_data, pid, begin[0], end[0] + 0.3)
            stall = " gui-thread-longest-busy=%s ms" % ("?" if busy is None else "%.0f" % busy)
        print("import servers=%-6d took=%.0f ms frames=%d longest-gap=%.0f ms%s peak-rss=%d MiB message=%s" % (
            count, (end[0] - begin[0]) * 1000, len(window), max(gaps), stall, peak // 1024,
            [text for _, text in lines if "ui: message shown:" in text][0].split("ui: message shown:")[1].strip()))
    server.shutdown()


def program_pid(process, use_perf):
    """The program's pid; under perf, perf's child."""
    if not use_perf:
        return process.pid
    try:
        with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
            children = f.read().split()
        return int(children[0]) if children else 0
    except (OSError, ValueError):
        return 0


if __name__ == "__main__":
    # measure.py PROGRAM [first-frame|import|all]; COMPARE=/other/corvane-vps (with COMPARE_LIB for
    # its library folder) starts another build in turns with PROGRAM for the first-frame figures.
    program = os.path.abspath(sys.argv[1])
    what = sys.argv[2] if len(sys.argv) > 2 else "all"
    if what in ("all", "first-frame"):
        programs = {"this": (program, None)}
        if os.environ.get("COMPARE"):
            extra = {"LD_LIBRARY_PATH": os.environ["COMPARE_LIB"]} if os.environ.get("COMPARE_LIB") else None
            programs["compare"] = (os.environ["COMPARE"], extra)
        first_frame(programs, int(os.environ.get("ROUNDS", "5")))
    if what in ("all", "import"):
        import_gaps(program, [10000, 50000], use_perf=os.environ.get("PERF", "") == "1")
