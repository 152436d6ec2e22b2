#!/usr/bin/env python3
"""pyvisa (pyvisa-py backend) talks to phase-wobble-sim over one transport.

Usage: pyvisa_peer.py SIM_BINARY socket|vxi11|serial

Starts the simulator on free ports, asks "*IDN?", downloads waveform files with
write_binary_values (definite-length blocks holding line feed bytes), reads the
catalogue and a file back, checks the simulator's own view of what it stored,
and stops it. The VXI-11 case finds the simulator through rpcbind; it exits 77
(skipped) only when no rpcbind can be reached or started.
"""

import json
import os
import shutil
import socket
import struct
import subprocess
import sys

SKIP = 77
failures = []
passes = 0


def check(condition, what):
    global passes
    if condition:
        passes += 1
    else:
        failures.append(what)
        print("FAILED: " + what, flush=True)


def rpcbind_running():
    try:
        with socket.create_connection(("127.0.0.1", 111), timeout=2):
            return True
    except OSError:
        return False


def ensure_rpcbind():
    """True when rpcbind answers, starting it when we are allowed to."""
    if rpcbind_running():
        return True
    rpcbind = shutil.which("rpcbind") or "/usr/sbin/rpcbind"
    if os.geteuid() == 0 and os.path.exists(rpcbind):
        for args in ([rpcbind, "-w"], [rpcbind]):
            subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if rpcbind_running():
                return True
    return False


def registered_ports():
    """Ports rpcbind lists for program 0x0607AF version 1 over TCP."""
    rpcinfo = shutil.which("rpcinfo") or "/usr/sbin/rpcinfo"
    out = subprocess.run([rpcinfo, "-p", "127.0.0.1"], capture_output=True, text=True).stdout
    ports = []
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 4 and f[0] == str(0x0607AF) and f[1] == "1" and f[2] == "tcp":
            ports.append(int(f[3]))
    return ports


class Simulator:
    def __init__(self, binary, args):
        self.proc = subprocess.Popen([binary, "--port", "0"] + args, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = {}
        for line in self.proc.stdout:
            line = line.strip()
            if line == "ready":
                break
            f = line.split()
            if f:
                self.lines[f[0]] = f[1:]
        else:
            raise RuntimeError("simulator ended before it was ready: " + self.proc.stderr.read())

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        err = self.proc.stderr.read()
        if err.strip():
            print("simulator stderr:\n" + err)
        return self.proc.returncode


def nightjar_words(n):
    """Interleaved I/Q 16-bit words; several hold 0x0A bytes."""
    words = []
    for k in range(n):
        words += [0x0A0A if k % 3 == 0 else (k * 977) % 32767 - 16000, -16384 if k % 2 else 0x0A00]
    return words


def run_nightjar(inst, sim, unprotected):
    n = 64
    words = nightjar_words(n)
    markers = [5 if k % 4 == 0 else 0x0A for k in range(n)]
    prefix = ":MEMory:DATa:UNProtected " if unprotected else ":MMEMory:DATa "
    inst.write_binary_values(prefix + '"WFM1:PYVISA",', words, datatype="h", is_big_endian=True)
    inst.write_binary_values(':MMEMory:DATa "MKR1:PYVISA",', markers, datatype="B")
    check(inst.query("SYST:ERR?").strip() == '0,"No error"', "downloads left no error")

    cat = inst.query(':MMEM:CAT? "WFM1:"').strip()
    check('"PYVISA,WFM1,%d"' % (4 * n) in cat, "WFM1 catalogue lists the file: " + cat)
    cat = inst.query(':MMEM:CAT? "MKR1:"').strip()
    check('"PYVISA,MKR1,%d"' % n in cat, "MKR1 catalogue lists the file: " + cat)

    back = inst.query_binary_values(':MMEM:DATA? "WFM1:PYVISA"', datatype="h",
                                    is_big_endian=True, container=list)
    check(back == words, "waveform file reads back unchanged")

    state = json.loads(inst.query(":SIMulator:STATe?"))
    waves = {w["name"]: w for w in state["waveforms"]}
    w = waves.get("WFM1:PYVISA")
    check(w is not None and w["samples"] == n, "state shows the decoded waveform")
    if w:
        check(abs(w["q"][1] - (-16384 / 32767)) < 1e-12, "Q word -16384 decodes to -0.50002")
        check(w["markers"][:2] == [5, 10], "marker bytes decode per sample")
    files = {f["name"]: f for f in state["files"]}
    check(files.get("WFM1:PYVISA", {}).get("unprotected") == unprotected,
          "state records how the file was written")


def run_heron(inst):
    n = 32
    # 14-bit offset binary with marker bits: 1.0 with marker 1 is 0x7FFE, 0 is 8191.
    i_words = [0x7FFE if k % 2 == 0 else 0x0A0A for k in range(n)]
    q_words = [8191] * n
    inst.write_binary_values(':MMEMory:DATA "ARBI:PYVISA",', i_words, datatype="H",
                             is_big_endian=True)
    inst.write_binary_values(':MMEMory:DATA "ARBQ:PYVISA",', q_words, datatype="H",
                             is_big_endian=True)
    check(inst.query("SYST:ERR?").strip() == '0,"No error"', "I and Q downloads left no error")
    cat = inst.query(':mmem:cat? "ARBI:"').strip()
    fields = cat.split(",")
    check(len(fields) >= 2 and int(fields[0]) == 2 * n, "catalogue starts with used bytes: " + cat)
    check('"PYVISA,ARB,%d"' % (2 * n) in cat, "ARBI catalogue lists the file: " + cat)
    inst.write(' :source:rad:arb:wav "arbi:PYVISA" ')
    inst.write(":SOUR:RAD:ARB:STATe ON")
    check(inst.query("rad:arb?").strip() == "1", "ARB plays the downloaded waveform")
    check(inst.query("rad:arb:wav?").strip().upper() == '"ARBI:PYVISA"', "selected waveform")
    state = json.loads(inst.query(":SIM:STAT? 4"))
    w = state["waveforms"][0]
    check(w["name"] == "ARBI:PYVISA" and w["samples"] == n, "state shows the I/Q pair")
    check(w["i"][0] == 1.0 and w["markers"][0] == 1 and w["q"][0] == 0.0,
          "0x7FFE decodes to 1.0 with marker 1")


def main():
    binary, transport = sys.argv[1], sys.argv[2]
    import pyvisa

    if transport == "vxi11" and not ensure_rpcbind():
        print("SKIP: rpcbind is not running and could not be started (it needs root); "
              "the VXI-11 path is found through the portmapper")
        return SKIP

    model = {"socket": "C", "vxi11": "B", "serial": "D"}[transport]
    args = ["--model", model]
    if transport != "vxi11":
        args += ["--no-vxi11"]
    if transport != "serial":
        args += ["--no-serial"]
    sim = Simulator(binary, args)
    rm = pyvisa.ResourceManager("@py")
    try:
        if transport == "socket":
            resource = sim.lines["socket"][2]
            extra = {}
        elif transport == "vxi11":
            check(sim.lines["vxi11"][3] == "registered", "simulator registered with rpcbind")
            port = int(sim.lines["vxi11"][1])
            check(port in registered_ports(), "rpcinfo lists program 0x0607AF on the port")
            resource = sim.lines["vxi11"][2]
            extra = {}
        else:
            resource = sim.lines["serial"][1]
            extra = {"baud_rate": 115200}
        inst = rm.open_resource(resource, read_termination="\n", write_termination="\n",
                                timeout=10000, **extra)
        idn = inst.query("*IDN?").strip()
        parts = idn.split(", ")
        check(len(parts) == 4 and parts[1].endswith(model),
              "identification has maker, model, serial, revision: " + idn)
        inst.write("FOO:BAR 1")
        check(inst.query("SYST:ERR?").strip() == '-113,"Undefined header"', "undefined header")
        check(inst.query("SYST:ERR?").strip() == '0,"No error"', "error queue empties")
        if model == "B":
            run_heron(inst)
        else:
            run_nightjar(inst, sim, unprotected=True)
        check(inst.query("*OPC?").strip() == "1", "*OPC? answers 1")
        inst.close()
    finally:
        rm.close()
        code = sim.stop()
    check(code == 0, "simulator stopped cleanly (exit %s)" % code)
    if transport == "vxi11":
        check(port not in registered_ports(), "registration removed at exit")

    print("%d passed, %d failed" % (passes, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
