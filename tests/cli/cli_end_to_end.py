#!/usr/bin/env python3
"""phase-wobble run as scripts run it: exit codes, standard error, JSON output,
files, and downloads into the simulated generator started with the program's
own "sim" command.

Usage: cli_end_to_end.py PATH/TO/phase-wobble
"""
import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None


def run(*args, timeout=120, env=None):
    """Runs the program with no terminal on standard input."""
    return subprocess.run([PROGRAM, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout,
                          env=None if env is None else {**os.environ, **env})


def lines(text):
    return [line for line in text.splitlines() if line]


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Peer:
    """A misbehaving instrument on a loopback port. answer(command) gives the
    bytes sent back for each line received (None: nothing); without answer,
    every connection is closed as soon as it is made."""

    def __init__(self, answer=None):
        self.answer = answer
        self.connections = 0
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.05)
        self.port = self.listener.getsockname()[1]
        self.stopped = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopped:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.connections += 1
            threading.Thread(target=self.converse, args=(connection,), daemon=True).start()

    def converse(self, connection):
        with connection:
            pending = b""
            while self.answer is not None:
                try:
                    data = connection.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    reply = self.answer(line.decode("latin-1").strip())
                    if reply is not None:
                        connection.sendall(reply)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stopped = True
        self.thread.join()
        self.listener.close()


IDN = b"Corvane, T9105C, CV3, C.03.40\n"


def only_idn(command):
    return IDN if command == "*IDN?" else None


def quiet_instrument(identity):
    """Answers *IDN? with identity, :SYSTem:ERRor? with no error, other queries with 0."""
    def answer(command):
        if command == "*IDN?":
            return identity
        if command.upper().startswith(":SYST"):
            return b'0,"No error"\n'
        return b"0\n" if command.endswith("?") else None
    return answer


class Simulator:
    """phase-wobble sim on loopback: a raw socket on a free port and a serial
    line; every command it runs is logged (--verbose) to a file."""

    def __init__(self, *extra):
        self.log = tempfile.NamedTemporaryFile("w+", suffix=".log", delete=False)
        self.process = subprocess.Popen(
            [PROGRAM, "sim", "--port", "0", "--no-vxi11", "--verbose", *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.socket = None
        self.serial = None
        deadline = time.time() + 20
        while time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            words = line.split()
            if words[:1] == ["socket"]:
                self.socket = words[3]
            elif words[:1] == ["serial"]:
                self.serial = words[1]
            elif words == ["ready"]:
                return
        self.stop()
        raise RuntimeError("the simulator did not start")

    def commands(self):
        """The commands it ran so far: header and parameters, in order."""
        with open(self.log.name) as f:
            return [line.split(" > ", 1)[1].rstrip("\n") for line in f if " > " in line]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stdin.close()
        self.log.close()
        os.unlink(self.log.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


PLAY_COMMANDS = [
    ":source:rad:arb:state off",
    ':source:rad:arb:wav "arbi:Jitter"',
    ":source:freq:fix 2400000000Hz",
    ":source:power:level:immediate:amplitude -10.5dbm",
    ":source:rad:arb:clock:srate 100000000Hz",
    ":source:dm:bbfilter 40MHz",
    ":source:rad:ARB:rscaling 90",
    ":source:DM:IQAT:AUTO off",
    ":source:DM:IQAT 10",
    ":pow:alc:state on",
    ":source:rad:arb:marker:rfblank off",
    ":source:rad:arb:marker:polarity Pos",
    ":source:rad:arb:mpol:mark3 Pos",
    ":source:rad:arb:mpol:mark4 Pos",
    ":source:rad:arb:clock:ref int",
    ":source:rad:arb:state on",
    ":output:state on",
    ":OUTPUT:MOD ON",
]


def contains_run(sequence, run_):
    n = len(run_)
    return any(sequence[i:i + n] == run_ for i in range(len(sequence) - n + 1))


class Calc(unittest.TestCase):
    def test_default_waveform_as_json(self):
        r = run("calc", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = json.loads(r.stdout)
        self.assertTrue(out["calculated"])
        self.assertEqual(out["sampleRate"], 1e8)
        self.assertEqual(out["length"], 10000)
        self.assertEqual(out["cycles"], 100)
        self.assertEqual(out["jitterFrequency"], 1e6)
        self.assertEqual(out["scaling"], 90)
        self.assertEqual(out["seconds"], 1e-4)
        self.assertEqual(out["parameters"]["jitterMode"], 4)
        self.assertEqual(out["parameters"]["ParameterFileFormat_ID"], "Jitter - Format 1.2")
        self.assertEqual(out["SigGenSettings"]["Title"], "Jitter")
        self.assertEqual(out["SigGenSettings"]["SamplingRate"], 1e8)
        self.assertEqual(out["SigGenSettings"]["Scaling"], 90)
        self.assertEqual(out["BBGtype"], "001")

    def test_settings_apply_in_order_through_the_field_parsers(self):
        r = run("calc", "--json", "--no-calc", "--set", "jitterCustomRate=2 MHz",
                "--set", "jitterCustomRate=1.5 MHz", "--set", "jitterCustomPkPk=90 deg",
                "--set", "Frequency=2.4 GHz", "--set", "Amplitude=3.14",
                "--set", "Title=my wave-1.wfm", "--set", "Scaling=50")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = json.loads(r.stdout)
        self.assertFalse(out["calculated"])
        p, s = out["parameters"], out["SigGenSettings"]
        self.assertEqual(p["jitterCustomRate"], 1.5e6)
        self.assertEqual(p["jitterCustomPkPk"], 0.5)
        self.assertEqual(p["jitterPkPkUnits"], 3)
        self.assertEqual(s["Frequency"], 2.4e9)
        self.assertEqual(s["Amplitude"], 3.1)
        self.assertEqual(s["Title"], "MYWAVE-1WFM")
        self.assertEqual(s["Scaling"], 50)  # no calculation overwrote it
        self.assertEqual(out["cycles"], 150)

        # A calculation stores the engine's scaling and sample rate.
        r = run("calc", "--json", "--set", "Scaling=50", "--set", "jitterMode=2")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = json.loads(r.stdout)
        self.assertEqual(out["SigGenSettings"]["Scaling"], out["scaling"])
        self.assertEqual(out["SigGenSettings"]["SamplingRate"], out["sampleRate"])
        self.assertEqual(out["parameters"]["jitterRate"], 2000)  # OC-192, first point
        self.assertEqual(out["samples"], out["length"])

    def test_wrong_command_lines_exit_2_with_one_line_or_usage(self):
        r = run("calc", "--set", "jitterSpeed=3")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
        self.assertIn("unknown field 'jitterSpeed'; the fields are: jitterPeriodicEnable, "
                      "jitterMode", r.stderr)
        self.assertIn("BBGtype", r.stderr)
        self.assertEqual(r.stdout, "")

        r = run("calc", "--set", "Amplitude=loud")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(lines(r.stderr),
                         ["phase-wobble: --set Amplitude: 'loud' is not a level in dBm"])

        # A usage error is one line pointing at the help, not the help.
        for args, words in ((["calc", "--bogus"], ["--bogus", "'phase-wobble calc --help'"]),
                            (["bogus"], ["unknown command 'bogus'", "calc, download",
                                         "'phase-wobble --help'"]),
                            (["download"], ["--connect is required",
                                            "'phase-wobble download --help'"])):
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
            for word in words:
                self.assertIn(word, r.stderr)

        for args in ([], ["nonsense"], ["download"], ["calc", "--export", "png:x.png"],
                     ["calc", "--no-calc", "--export", "mat:x.mat"],
                     ["ping", "--connect", "USB0::1::INSTR"]):
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(r.stderr.startswith("phase-wobble: "), (args, r.stderr))

    def test_changed_values_and_custom_files_are_reported(self):
        r = run("calc", "--no-calc", "--set", "Frequency=-1", "--set", "Amplitude=1000",
                "--set", "jitterCustomRate=1 MHz", "--set", "jitterCustomPkPk=50",
                "--set", "ProjectedLength=2e9", "--set", "jitterCustomFilename=shape.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(lines(r.stderr), [
            "phase-wobble: warning: Frequency -1 Hz limited to 100000 Hz (range 100 kHz to "
            "44 GHz)",
            "phase-wobble: warning: Amplitude 1000 dBm limited to 25 dBm (range -136 to 25 dBm)",
            "phase-wobble: warning: jitterCustomRate changed from 1000000 Hz to 620000 Hz by "
            "--set jitterCustomPkPk=50",
            "phase-wobble: warning: ProjectedLength 2000000000 samples ignored: automatic set-up "
            "chooses it (autoSigGenConfig=1)",
            "phase-wobble: warning: jitterCustomFilename 'shape.txt' ignored: it applies to "
            "jitterType=1 (custom file); jitterType is 4"])

        with tempfile.TemporaryDirectory() as d:
            custom = ["--set", "jitterType=1", "--set", "jitterCustomFilename="]
            # Files that cannot be opened: the reader's reason, exit 1.
            for name, reason in (("missing.txt", "No such file or directory"), ("", "Is a directory")):
                path = os.path.join(d, name)
                r = run("calc", "--no-calc", *custom[:-1], custom[-1] + path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
                self.assertIn("--set jitterCustomFilename: ", r.stderr)
                self.assertIn(reason, r.stderr)
                self.assertNotIn("step", r.stderr)
            # A file with non-numbers is kept with a warning; without any
            # number the waveform would lack its jitter: calc fails.
            header = os.path.join(d, "header.txt")
            with open(header, "w") as f:
                f.write("time value\n")
            r = run("calc", "--json", "--no-calc", *custom[:-1], custom[-1] + header)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout)["parameters"]["jitterCustomFilename"], header)
            self.assertIn("File contains non numeric data (0 values read; the file is kept)",
                          r.stderr)
            r = run("calc", *custom[:-1], custom[-1] + header)
            self.assertEqual(r.returncode, 1)
            self.assertIn("gave no values (File contains non numeric data): the waveform would "
                          "have no periodic jitter", lines(r.stderr)[-1])

            # A parameter file whose custom file has gone since: no download.
            shape = os.path.join(d, "shape.txt")
            with open(shape, "w") as f:
                f.write("1 2 3 4 5\n")
            params = os.path.join(d, "custom.mat")
            r = run("calc", "--no-calc", *custom[:-1], custom[-1] + shape, "--save-params", params)
            self.assertEqual(r.returncode, 0, r.stderr)
            os.unlink(shape)
            with Peer(quiet_instrument(IDN)) as peer:
                r = run("download", "--quiet", "--params", params,
                        "--connect", "TCPIP0::127.0.0.1::%d::SOCKET" % peer.port)
                self.assertEqual(peer.connections, 0)
            self.assertEqual(r.returncode, 1)
            self.assertIn("No such file or directory", lines(r.stderr)[-1])

    def test_parameter_files_round_trip_and_a_bad_one_is_one_line(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "setup.mat")
            r = run("calc", "--set", "jitterMode=3", "--set", "jitterOc768Rate=2",
                    "--set", "Frequency=900 MHz", "--save-params", path)
            self.assertEqual(r.returncode, 0, r.stderr)
            r = run("calc", "--json", "--no-calc", "--params", path)
            self.assertEqual(r.returncode, 0, r.stderr)
            out = json.loads(r.stdout)
            self.assertEqual(out["parameters"]["jitterMode"], 3)
            self.assertEqual(out["parameters"]["jitterOc768Rate"], 2)
            self.assertEqual(out["parameters"]["jitterRate"], 20000)
            self.assertEqual(out["SigGenSettings"]["Frequency"], 9e8)

            text = os.path.join(d, "notes.txt")
            with open(text, "w") as f:
                f.write("not a MAT-file\n")
            r = run("calc", "--params", text)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
            self.assertTrue(r.stderr.startswith("phase-wobble: Error Loading File: "), r.stderr)

            r = run("calc", "--save-params", os.path.join(d, "missing", "x.mat"))
            self.assertEqual(r.returncode, 1)
            self.assertEqual(len(lines(r.stderr)), 1, r.stderr)

            try:
                import scipy.io
            except ImportError:
                return
            # The right format identifier but fields missing: refused, the
            # reason on the same line.
            partial = os.path.join(d, "partial.mat")
            scipy.io.savemat(partial, {
                "fileParameters": {"ParameterFileFormat_ID": "Jitter - Format 1.2"},
                "sigGenParameters": {"Title": "X"}})
            r = run("calc", "--params", partial)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
            self.assertIn("has an Invalid File Structure.", r.stderr)
            self.assertIn("fileParameters:", r.stderr)

    def test_exports_in_every_format(self):
        with tempfile.TemporaryDirectory() as d:
            names = {f: os.path.join(d, f + ".out") for f in ("ascii", "mat", "emberline", "wave")}
            args = ["calc"]
            for f, path in names.items():
                args += ["--export", f + ":" + path]
            r = run(*args)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.path.getsize(names["emberline"]), 4 * 10000)
            try:
                import scipy.io
            except ImportError:
                return
            ascii_ = scipy.io.loadmat(names["ascii"])["samples"]
            self.assertEqual(ascii_.shape, (10000, 2))
            complex_ = scipy.io.loadmat(names["mat"])["samples"]
            self.assertEqual(complex_.shape, (10000, 1))
            self.assertAlmostEqual(abs(complex_[5, 0]), 1.0, places=12)
            self.assertAlmostEqual(complex_[5, 0].real, ascii_[5, 0], places=15)
            wave = scipy.io.loadmat(names["wave"])
            self.assertEqual(wave["samplePoints"][0, 0], 10000)
            self.assertEqual(wave["sampleRate"][0, 0], 1e8)
            self.assertEqual(wave["wave"].shape, (2, 10000))

            r = run("calc", "--export", "mat:" + os.path.join(d, "missing", "x.mat"))
            self.assertEqual(r.returncode, 1)
            self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
            self.assertIn("cannot export mat to ", r.stderr)

    def test_special_files_are_neither_replaced_nor_read(self):
        with tempfile.TemporaryDirectory() as d:
            nodes = {os.path.join(d, "fifo"): "a FIFO"}
            os.mkfifo(os.path.join(d, "fifo"))
            if os.geteuid() == 0:  # a device of our own with the numbers of /dev/full
                os.mknod(os.path.join(d, "full"), 0o600 | stat.S_IFCHR, os.makedev(1, 7))
                nodes[os.path.join(d, "full")] = "a character device"
            for path, kind in nodes.items():
                mode = os.stat(path).st_mode
                for args in (["--export", "mat:" + path], ["--no-calc", "--params", path]):
                    r = run("calc", *args, timeout=30)
                    self.assertEqual(r.returncode, 1, (args, r.stderr))
                    self.assertIn("'%s': not a regular file (%s)" % (path, kind), r.stderr)
                    self.assertEqual(os.stat(path).st_mode, mode)

    def test_rates_and_the_simulator_help(self):
        r = run("rates")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("OC-768 #5", r.stdout)
        r = run("sim", "--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("Usage: phase-wobble sim [options]"))


class Instrument(unittest.TestCase):
    def test_download_plays_and_stop_refresh_query_ping_act_on_the_instrument(self):
        with Simulator("--model", "C") as sim:
            r = run("download", "--connect", sim.socket, "--json", "--set", "Frequency=2.4 GHz",
                    "--set", "Amplitude=-10.5")
            self.assertEqual(r.returncode, 0, r.stderr)
            out = json.loads(r.stdout)
            self.assertEqual(out["resource"], sim.socket)
            self.assertEqual(out["download"], {"status": 0, "description": "Succeed"})
            self.assertEqual(out["play"], {"status": 0, "description": "Succeed"})
            self.assertEqual(out["bytesSent"], 50000)
            replies = out["replies"]
            self.assertTrue(replies["*IDN?"].startswith("Corvane, T9105C"))
            self.assertIn('"JITTER,WFM1,40000"', replies[':MMEMory:CATalog? "WFM1:"'])
            self.assertEqual(replies[":SOURce:RADio:ARB:WAVeform?"], '"WFM1:JITTER"')
            self.assertEqual(replies[":SOURce:RADio:ARB:STATe?"], "1")
            self.assertEqual(replies[":OUTPut:STATe?"], "1")
            self.assertEqual(replies[":OUTPut:MODulation:STATe?"], "1")
            self.assertEqual(float(replies[":SOURce:FREQuency:CW?"]), 2.4e9)
            self.assertEqual(float(replies[":SOURce:POWer:LEVel:IMMediate:AMPLitude?"]), -10.5)
            self.assertEqual(out["errors"], [])

            # The instrument is asked first whether it answers and what its
            # error queue holds, then the download and playback run.
            commands = sim.commands()
            self.assertEqual(commands[:4], ["*IDN?", ":SYSTem:ERRor?", ":SOUR:RAD:ARB:STATe?",
                                            ":SOUR:RAD:ARB:STATe OFF"])
            self.assertTrue(contains_run(commands, [":OUTPUT:MOD ON"] + PLAY_COMMANDS), commands)

            r = run("stop", "--connect", sim.socket, "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout)["replies"], {
                ":OUTPut:STATe?": "0", ":OUTPut:MODulation:STATe?": "0",
                ":SOURce:RADio:ARB:STATe?": "0"})
            r = run("query", "--connect", sim.socket, ":OUTP?", ":OUTP:MOD?", ":SOUR:RAD:ARB?")
            self.assertEqual((r.returncode, r.stdout), (0, "0\n0\n0\n"), r.stderr)
            self.assertTrue(contains_run(sim.commands(), [":output:state off",
                                                          ":OUTPUT:MOD OFF",
                                                          ":source:rad:arb:state off"]))

            r = run("refresh", "--connect", sim.socket, "--set", "Amplitude=-20")
            self.assertEqual(r.returncode, 0, r.stderr)
            r = run("query", "--connect", sim.socket, "--json", ":OUTP?", ":POW?")
            self.assertEqual(r.returncode, 0, r.stderr)
            replies = json.loads(r.stdout)["replies"]
            self.assertEqual(replies[":OUTP?"], "1")
            self.assertEqual(float(replies[":POW?"]), -20)

            r = run("ping", "--connect", sim.socket)
            self.assertEqual((r.returncode, r.stdout), (0, "Succeed\n"), r.stderr)

    def test_errors_the_instrument_reports_fail_the_command(self):
        with Simulator("--model", "C", "--max-frequency", "3e9") as sim:
            # An error left from before is shown and is not the download's.
            r = run("query", "--connect", sim.socket, ":SOURce:FREQuency:CW 5e9;*OPC?")
            self.assertEqual((r.returncode, r.stdout), (0, "1\n"), r.stderr)
            r = run("download", "--quiet", "--connect", sim.socket, "--set", "Frequency=2 GHz")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(lines(r.stderr), [
                "phase-wobble: warning: the instrument's error queue held 1 entry from before "
                "the download (now read and cleared): -222,\"Data out of range\""])
            self.assertIn("successfully transferred", r.stdout)

            # The instrument refuses the carrier of the playback list, which
            # is not its last command: every entry of the queue, exit 1.
            for command in ("download", "refresh"):
                r = run(command, "--quiet", "--json", "--connect", sim.socket,
                        "--set", "Frequency=6 GHz")
                self.assertEqual(r.returncode, 1, command)
                self.assertEqual(json.loads(r.stdout)["errors"], ['-222,"Data out of range"'])
                self.assertEqual(lines(r.stderr), [
                    "phase-wobble: the instrument reported 1 error during the %s: "
                    "-222,\"Data out of range\"" % command])

    def test_failed_download_reports_its_message_and_skips_playback(self):
        with Simulator("--model", "B", "--memory", "16k") as sim:
            r = run("download", "--connect", sim.socket, "--quiet")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(lines(r.stderr), [
                "phase-wobble: download failed: Not enough memory in the instrument."])
            self.assertEqual(r.stdout, "")
            commands = sim.commands()
            self.assertIn(":OUTPUT:MOD ON", commands)  # the download sequence ran to its end
            self.assertFalse(any(c.startswith(":source:freq:fix") for c in commands), commands)

    def test_unreachable_instrument_is_one_line_and_exit_1(self):
        resource = "TCPIP0::127.0.0.1::%d::SOCKET" % closed_port()
        for args in (["ping"], ["query", "*IDN?"], ["stop"], ["download", "--quiet"]):
            r = run(*args, "--connect", resource)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(len(lines(r.stderr)), 1, (args, r.stderr))
            self.assertIn("127.0.0.1", r.stderr)

    def test_misbehaving_instruments_fail_once_with_what_went_wrong(self):
        big_idn = quiet_instrument(b"Corvane, T9105C, " + b"X" * (1 << 20) + b"\n")
        cases = [
            # (peer, commands and what their one line says, connections each)
            (None, {"stop": "connection lost", "download": "connection lost"}, 1),
            (lambda command: None, {"stop": "timed out after 2000 ms",
                                    "download": "timed out after 2000 ms"}, 1),
            (lambda command: b"\x01garbage\n" if command.endswith("?") else None,
             {"stop": "not confirmed off: RF output (:OUTPut:STATe? answered '?garbage'); "
                      "modulation",
              "download": "the error queue did not end"}, 1),
            (only_idn, {"stop": "not confirmed off: RF output (:OUTPut:STATe? failed: LAN read",
                        "download": "cannot read the instrument's error queue: :SYSTem:ERRor? "
                                    "failed"}, None),
            (big_idn, {"stop": "is longer than the 65534 bytes the read takes",
                       "download": "is longer than the 65534 bytes the read takes"}, 1),
            (quiet_instrument(b"Acme, XYZ-1, 1, 1.0\n"),
             {"download": "download failed: Download function is not supported for this "
                          "instrment model. The instrument answered *IDN? with "
                          "\"Acme, XYZ-1, 1, 1.0\"."}, None),
        ]
        for answer, expected, connections in cases:
            for command, words in expected.items():
                with Peer(answer) as peer:
                    r = run(command, "--quiet", "--connect",
                            "TCPIP0::127.0.0.1::%d::SOCKET" % peer.port)
                    self.assertEqual(r.returncode, 1, (command, words, r.stdout))
                    self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
                    self.assertIn(words, r.stderr)
                    if connections is not None:
                        self.assertEqual(peer.connections, connections, (command, words))

        # A VXI-11 instrument that cannot be reached is tried once.
        with Peer() as peer:
            for command in ("stop", "download"):
                before = peer.connections
                r = run(command, "--quiet", "--connect", "TCPIP0::127.0.0.1::INSTR",
                        env={"PW_VISA": "builtin", "PW_VXI11_PORT": str(peer.port)})
                self.assertEqual(r.returncode, 1, command)
                self.assertEqual(len(lines(r.stderr)), 1, r.stderr)
                self.assertIn(command + " failed: ", r.stderr)
                self.assertIn("VXI-11", r.stderr)
                self.assertEqual(peer.connections - before, 1, command)

    def test_serial_download_asks_before_a_long_transfer(self):
        with Simulator("--model", "D") as sim:
            self.assertIsNotNone(sim.serial)
            resource = "ASRL" + sim.serial + "::INSTR"
            # 10 000 samples at 1200 baud: 5 minutes. Without a terminal and
            # without --yes the question goes unanswered: cancelled.
            r = run("download", "--connect", resource, "--baud", "1200", "--handshake", "None",
                    "--quiet")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(lines(r.stderr)[-1],
                             "phase-wobble: download failed: Download cancelled")
            self.assertIn("approximately 5.0 minutes", r.stderr)
            self.assertEqual(sim.commands(), [])

            r = run("download", "--connect", resource, "--baud", "1200", "--handshake", "None",
                    "--yes", "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            out = json.loads(r.stdout)
            self.assertEqual(out["replies"][":SOURce:RADio:ARB:STATe?"], "1")
            self.assertIn('"JITTER,WFM1,40000"', out["replies"][':MMEMory:CATalog? "WFM1:"'])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
