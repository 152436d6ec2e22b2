#!/usr/bin/env python3
"""Large downloads into phase-wobble-sim: phase-wobble beside pyvisa-py.

Usage: large_download_peer.py CLI SIM OUTDIR ROUNDS

Both push the same files (the same commands, block headers and byte counts)
into the same simulator (model D). A download's time runs from the moment it
starts sending (phase-wobble's "downloading" progress line, after the waveform
is calculated; pyvisa-py's first write) to the moment the simulator logs the
complete marker block, which it does once the last byte has arrived. Each
round starts fresh simulators for the one-shot figures (first download into a
new simulator, first touch of its memory) and then sends twice more from each
side into one simulator for the warm figures. Writes results.json to OUTDIR.
"""

import atexit
import json
import os
import re
import subprocess
import sys
import threading
import time

import pyvisa

CLI, SIM, OUT, ROUNDS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
N32 = 32_000_000  # option 002: 32 M samples, its longest
N64 = 64_000_000  # option 602, its longest
VXI_N = 1_000_000  # samples for the per-piece VXI-11 comparison: 5 MB, 4883 pieces
PIECE = 1024


def settings(n, option):
    return ["--set", "BBGtype=" + option, "--set", "autoSigGenConfig=0", "--set",
            "ProjectedLength=%d" % n]


class Simulator:
    """phase-wobble-sim with its log lines kept beside the time they came."""

    def __init__(self, memory="900M", vxi11=False):
        # rpcbind holds one VXI-11 server at a time and is shared with anything
        # else on the machine: wait until it is free rather than take it.
        for attempt in range(30):
            self._start(memory, vxi11)
            if not vxi11 or self.lines["vxi11"][-1] == "registered":
                return
            self.stop()
            time.sleep(2)
        raise RuntimeError("the simulator could not register with rpcbind")

    def _start(self, memory, vxi11):
        args = [SIM, "--model", "D", "--memory", memory, "--port", "0", "--no-serial", "--verbose"]
        if not vxi11:
            args.append("--no-vxi11")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        atexit.register(self.stop)  # a failed run leaves no simulator behind
        self.lines = {}
        for line in self.proc.stdout:
            f = line.split()
            if line.strip() == "ready":
                break
            if f:
                self.lines[f[0]] = f[1:]
        else:
            raise RuntimeError("simulator ended before it was ready: " + self.proc.stderr.read())
        self.log = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stderr:
            with self.cond:
                self.log.append((time.monotonic(), line.rstrip("\n")))
                self.cond.notify_all()

    def wait_for(self, pattern, after, timeout=600):
        """Time of the first log line matching `pattern` logged after `after`."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, line in self.log:
                    if t >= after and rx.search(line):
                        return t
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("simulator never logged " + pattern)
                self.cond.wait(left)

    def errors(self):
        with self.cond:
            return [line for _, line in self.log if line.startswith("error")]

    def socket_resource(self):
        return self.lines["socket"][2]

    def vxi11_resource(self):
        return self.lines["vxi11"][2]

    def stop(self):
        if self.proc.poll() is not None:
            return
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


MARKER_DONE = r'MKR1:%s".*block of'


def cli(args, rss_file=None, env=None):
    """Runs phase-wobble; returns (time of its "downloading" line or None, stdout)."""
    cmd = [CLI] + args
    if rss_file:
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)
    started = [None]
    err = []

    def read():
        for line in proc.stderr:
            if started[0] is None and "downloading" in line:
                started[0] = time.monotonic()
            err.append(line)

    reader = threading.Thread(target=read)
    reader.start()
    out = proc.stdout.read()
    proc.wait()
    reader.join()
    if proc.returncode != 0:
        raise RuntimeError("phase-wobble %s failed: %s" % (" ".join(args), "".join(err)[-2000:]))
    return started[0], out


def rss_mib(path):
    with open(path) as f:
        return int(f.read().strip().splitlines()[-1]) / 1024.0


def ours(sim, resource, n, option, title, rss=None):
    # Over VXI-11 the core channel's port is given: the portmapper is shared.
    env = dict(os.environ, PW_VXI11_PORT=sim.lines["vxi11"][1]) if "vxi11" in sim.lines else None
    start, out = cli(["download", "--connect", resource, "--json"] + settings(n, option)
                     + ["--set", "Title=" + title], rss, env)
    end = sim.wait_for(MARKER_DONE % title, start)
    report = json.loads(out)
    return {"seconds": end - start, "bytes": report["bytesSent"],
            "moduleSeconds": report["downloadSeconds"]}


def files(n):
    """The files of an n-sample download: random I/Q words and marker bytes."""
    return os.urandom(4 * n), bytes(n)


def block(command, data):
    count = str(len(data))
    return command.encode() + b"#" + str(len(count)).encode() + count.encode() + data


def pyvisa_download(sim, resource, iq, markers, title):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource)
    inst.timeout = 600000
    start = time.monotonic()
    inst.write_raw(block(':MEMory:DATa:UNProtected "WFM1:%s", ' % title, iq) + b"\n")
    inst.write_raw(block(':MEMory:DATa:UNProtected "MKR1:%s", ' % title, markers) + b"\n")
    end = sim.wait_for(MARKER_DONE % title, start)
    inst.close()
    rm.close()
    return {"seconds": end - start, "bytes": len(iq) + len(markers)}


def pyvisa_pieces(sim, resource, data, title):
    """The marker file in 1024-byte device_write calls through pyvisa-py's own
    VXI-11 client, the end flag on the last one only: the pieces a VISA
    write loop sends."""
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource)
    inst.timeout = 600000
    session = rm.visalib.sessions[inst.session]
    message = block(':MEMory:DATa:UNProtected "MKR1:%s", ' % title, data) + b"\n"
    pieces = [message[k:k + PIECE] for k in range(0, len(message), PIECE)]
    start = time.monotonic()
    for k, piece in enumerate(pieces):
        flags = 8 if k == len(pieces) - 1 else 0  # 8: the end flag
        error, size = session.interface.device_write(session.link, 600000, 600000, flags, piece)
        if error or size != len(piece):
            raise RuntimeError("pyvisa-py device_write failed: %s" % error)
    end = sim.wait_for(MARKER_DONE % title, start)
    inst.close()
    rm.close()
    return {"seconds": end - start, "pieces": len(pieces)}


def main():
    results = {"socket": {"ours": {"oneshot": [], "warm": []}, "peer": {"oneshot": [], "warm": []}},
               "vxi11": {"ours": [], "peer": []}, "rss": {"download32": [], "calc64": []},
               "large": {}}
    iq, markers = files(N32)
    rss_file = os.path.join(OUT, "rss")
    for r in range(ROUNDS):
        print("round %d of %d" % (r + 1, ROUNDS), file=sys.stderr, flush=True)
        sim = Simulator()
        results["socket"]["ours"]["oneshot"].append(
            ours(sim, sim.socket_resource(), N32, "002", "OURS", rss_file))
        results["rss"]["download32"].append(rss_mib(rss_file))
        sim.stop()
        sim = Simulator()
        results["socket"]["peer"]["oneshot"].append(
            pyvisa_download(sim, sim.socket_resource(), iq, markers, "PEER"))
        sim.stop()
        sim = Simulator()
        for k in range(2):
            results["socket"]["ours"]["warm"].append(ours(sim, sim.socket_resource(), N32, "002",
                                                          "OURS", rss_file))
            results["rss"]["download32"].append(rss_mib(rss_file))
            results["socket"]["peer"]["warm"].append(
                pyvisa_download(sim, sim.socket_resource(), iq, markers, "PEER"))
        assert not sim.errors(), sim.errors()
        sim.stop()
        cli(["calc", "--json"] + settings(N64, "602"), rss_file)
        results["rss"]["calc64"].append(rss_mib(rss_file))

    # VXI-11, 1024-byte pieces: phase-wobble's whole download (I/Q and
    # markers) beside pyvisa-py's pieces of a file of the same size.
    sim = Simulator(vxi11=True)
    small = bytes(5 * VXI_N)
    for r in range(ROUNDS + 1):
        o = ours(sim, sim.vxi11_resource(), VXI_N, "001", "OURSV")
        o["pieces"] = -(-o["bytes"] // PIECE)
        p = pyvisa_pieces(sim, sim.vxi11_resource(), small, "PEERV")
        if r > 0:  # the first of each is the one-shot
            results["vxi11"]["ours"].append(o)
            results["vxi11"]["peer"].append(p)
        else:
            results["vxi11"]["oneshot"] = {"ours": o, "peer": p}
    sim.stop()

    # 64 M samples, option 602, over both transports (once each).
    sim = Simulator(memory="900M", vxi11=True)  # two files of 320 MB
    results["large"]["socket64"] = ours(sim, sim.socket_resource(), N64, "602", "BIG")
    results["large"]["vxi11_64"] = ours(sim, sim.vxi11_resource(), N64, "602", "BIGV")
    assert not sim.errors(), sim.errors()
    sim.stop()

    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump(results, f, indent=1)


main()
