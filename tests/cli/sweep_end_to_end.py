#!/usr/bin/env python3
"""phase-wobble sweep against the simulated generator, with check commands
whose verdicts are known: the search finds their curve, SIGINT stops cleanly,
failures stop the sweep with their message, faulty points files are quoted.
The results files are read with the csv and json modules only.

Usage: sweep_end_to_end.py PATH/TO/phase-wobble
"""
import csv
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_end_to_end as e2e  # noqa: E402  (the simulator and run helpers)

# Passes while PW_PKPK_UI is below the threshold of its rate (the table
# THRESHOLDS); writes what it was told to $SEEN.
CURVE_CHECK = """#!/bin/sh
echo "$PW_POINT $PW_RATE_HZ $PW_PKPK_UI $PW_RANDOM_UI $PW_WAVEFORM" >> "$SEEN"
exec awk -v r="$PW_RATE_HZ" -v p="$PW_PKPK_UI" \\
    'BEGIN { t = (r == 2000) ? 3 : (r == 100000) ? 4 : 100; exit !(p < t) }'
"""

# rate, mask deviation, the check's threshold (100: above what the rate may have).
THRESHOLDS = [(2000, 15, 3), (100000, 1.5, 4), (4000000, 0.15, 100)]

# Passes point 1; at point 2 starts a sleeper, says so, and waits for it.
SLOW_CHECK = """#!/bin/sh
[ "$PW_POINT" = 1 ] && exit 0
sleep 60 &
echo $! > "$DIR/sleeper"
wait
"""


def script(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def results(folder):
    """The rows of the CSV file and the JSON file, which must agree."""
    with open(os.path.join(folder, "r.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    with open(os.path.join(folder, "r.json")) as f:
        data = json.load(f)
    assert len(rows) == len(data["rows"]), (rows, data["rows"])
    for row, js in zip(rows, data["rows"]):
        assert float(row["requested_pkpk_ui"]) == js["requestedPkPkUi"], (row, js)
        assert row["verdict"] == js["verdict"] and row["title"] == js["title"], (row, js)
    return rows, data


def running(pid):
    """Whether pid is a live process (a zombie waiting for init is not), after a moment."""
    for _ in range(100):
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return False
        except FileNotFoundError:
            return False
        time.sleep(0.02)
    return True


def rf_state(sim):
    r = e2e.run("query", "--connect", sim.socket, ":OUTPut:STATe?", ":OUTPut:MODulation:STATe?",
                ":SOURce:RADio:ARB:STATe?")
    return r.stdout.split()


class Sweep(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.folder = self.dir.name
        self.out = ["--out", os.path.join(self.folder, "r.csv"),
                    "--out", os.path.join(self.folder, "r.json")]

    def points(self, text):
        path = os.path.join(self.folder, "points.csv")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_search_finds_the_check_curve_within_its_resolution(self):
        points = self.points("rate, pkpk\n" + "".join(
            "%g Hz, %g UI\n" % (rate, mask) for rate, mask, _ in THRESHOLDS))
        check = script(self.folder, "check.sh", CURVE_CHECK)
        seen = os.path.join(self.folder, "seen")
        with e2e.Simulator() as sim:
            r = e2e.run("sweep", "--connect", sim.socket, "--points", points, "--search",
                        "--resolution", "2", "--dwell", "0", "--check", check, "--quiet",
                        *self.out, env={"SEEN": seen}, timeout=240)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(rf_state(sim), ["0", "0", "0"])
        rows, data = results(self.folder)
        self.assertTrue(data["complete"])
        self.assertEqual(len(data["curve"]), len(THRESHOLDS))
        for (rate, mask, threshold), c in zip(THRESHOLDS, data["curve"]):
            with self.subTest(rate=rate):
                self.assertEqual((c["rateHz"], c["maskPkPkUi"]), (rate, mask))
                if threshold > c["limitPkPkUi"]:
                    self.assertEqual(c["passedPkPkUi"], c["limitPkPkUi"])
                    self.assertIsNone(c["failedPkPkUi"])
                else:
                    self.assertLess(c["passedPkPkUi"], threshold)
                    self.assertGreaterEqual(c["failedPkPkUi"], threshold)
                    self.assertLessEqual(c["failedPkPkUi"] - c["passedPkPkUi"], 0.02 * mask)
        # The check saw each row's point, deviation and waveform.
        with open(seen) as f:
            told = [line.split() for line in f]
        self.assertEqual([[t[0], t[2], t[4]] for t in told],
                         [[row["point"], row["requested_pkpk_ui"], row["title"]] for row in rows])
        for row in rows:
            self.assertEqual(row["verdict"], "pass" if float(row["requested_pkpk_ui"]) <
                             dict((t[0], t[2]) for t in THRESHOLDS)[float(row["rate_hz"])]
                             else "fail")

    def test_margin_plays_each_point_once_and_repeats_come_from_memory(self):
        with e2e.Simulator() as sim:
            r = e2e.run("sweep", "--connect", sim.socket, "--mask", "oc192", "--margin", "10",
                        "--dwell", "0", "--check", "true", *self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            rows, data = results(self.folder)
            self.assertEqual([float(x["rate_hz"]) for x in rows], [2e3, 2e4, 4e5, 4e6])
            for row in rows:
                self.assertAlmostEqual(float(row["requested_pkpk_ui"]),
                                       1.1 * float(row["mask_pkpk_ui"]))
                self.assertLess(abs(float(row["measured_pkpk_ui"]) /
                                    float(row["requested_pkpk_ui"]) - 1), 0.05)
            self.assertEqual(len(r.stderr.splitlines()), 2 * len(rows))  # download, verdict

            points = self.points("5 kHz, 1.5\n100 kHz, 1.5 UI\n5 kHz, 4.712389 rad\n")
            r = e2e.run("sweep", "--connect", sim.socket, "--points", points, "--dwell", "0",
                        "--check", "true", "--quiet", *self.out)
            self.assertEqual(r.returncode, 0, r.stderr)
            rows, _ = results(self.folder)
            self.assertEqual([(x["title"], x["downloaded"]) for x in rows],
                             [("SWEEP1", "1"), ("SWEEP2", "1"), ("SWEEP1", "0")])
            commands = sim.commands()
            downloads = [c.split('"')[1] for c in commands
                         if c.startswith(':MEMory:DATa:UNProtected "WFM1:')]
            played = [c.split('"')[1] for c in commands if c.startswith(":source:rad:arb:wav")]
            self.assertEqual(downloads, ["WFM1:SWEEP%d" % n for n in (1, 2, 3, 4, 1, 2)])
            self.assertEqual(played[-3:], ["arbi:SWEEP1", "arbi:SWEEP2", "arbi:SWEEP1"])

    def test_sigint_leaves_rf_off_and_a_valid_partial_file(self):
        check = script(self.folder, "slow.sh", SLOW_CHECK)
        with e2e.Simulator() as sim:
            process = subprocess.Popen(
                [e2e.PROGRAM, "sweep", "--connect", sim.socket, "--mask", "oc48", "--dwell", "0",
                 "--check", check, "--quiet", *self.out], stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env={**os.environ, "DIR": self.folder})
            sleeper = os.path.join(self.folder, "sleeper")
            deadline = time.time() + 60
            while not os.path.exists(sleeper) and time.time() < deadline:
                time.sleep(0.02)
            time.sleep(0.1)
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=30)
            self.assertEqual(process.returncode, 130, err)
            self.assertEqual(err.splitlines(), [
                "phase-wobble: sweep stopped by the user after 1 point; RF output off"])
            self.assertEqual(rf_state(sim), ["0", "0", "0"])
        rows, data = results(self.folder)
        self.assertEqual([(x["point"], x["verdict"]) for x in rows], [("1", "pass")])
        self.assertEqual((data["interrupted"], data["complete"], data["rfOff"]), (True, False, True))
        with open(sleeper) as f:
            pid = int(f.read())
        self.assertFalse(running(pid))  # what the check started is gone too

    def test_failures_stop_the_sweep_with_their_message_and_rf_off(self):
        cases = [
            (["--model", "B", "--memory", "16k"], "true", 0,
             "download of point 1/5 (500 Hz, 15 UI) failed: "
             "Not enough memory in the instrument."),
            ([], "sh -c 'exit $PW_POINT'", 1,
             "the check command 'sh -c 'exit $PW_POINT'' exited with status 2 at point 2 "
             "(5 kHz, 1.5 UI) (0 is pass, 1 fail; anything else stops the sweep)"),
            ([], "/nonexistent/check", 0,
             "cannot run the check command /nonexistent/check: No such file or directory"),
        ]
        for sim_args, check, played, message in cases:
            with self.subTest(check=check), e2e.Simulator(*sim_args) as sim:
                r = e2e.run("sweep", "--connect", sim.socket, "--mask", "oc48", "--dwell", "0",
                            "--check", check, "--quiet", *self.out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.splitlines(), ["phase-wobble: sweep stopped: " + message])
                self.assertEqual(rf_state(sim), ["0", "0", "0"])
                rows, data = results(self.folder)
                self.assertEqual((len(rows), data["error"], data["rfOff"]), (played, message, True))

    def test_wrong_points_files_and_options_are_one_line(self):
        resource = "TCPIP0::127.0.0.1::%d::SOCKET" % e2e.closed_port()
        cases = [
            ("20 kHz; 1.5 UI; 3\n", 1, 'line 1 "20 kHz; 1.5 UI; 3": expected two fields, the '
             'rate and the peak-to-peak deviation (e.g. "20 kHz, 1.5 UI"), not 3'),
            ("rate,pkpk\n20 kHz, abc\n", 1, 'line 2 "20 kHz, abc": the peak-to-peak deviation '
             '"abc" is not a number with an optional unit UI, rad or deg (expected e.g. "1.5 UI")'),
            ("# mine\n2O kHz, 1.5\n", 1, 'line 2 "2O kHz, 1.5": the rate "2O kHz" is not a '
             'frequency (expected e.g. "20 kHz" or "20000")'),
            ("1 kHz, 1\n50 MHz, 1\n", 1, 'line 2 "50 MHz, 1": the rate 50 MHz is outside '
             '1 Hz .. 40 MHz'),
            ("1 kHz, 0 UI\n", 1, 'line 1 "1 kHz, 0 UI": the peak-to-peak deviation "0 UI" is '
             'outside 0 .. 1600 UI (above zero)'),
            ("# nothing\n\n", 1, 'holds no points (expected lines such as "20 kHz, 1.5 UI")'),
        ]
        for text, code, message in cases:
            with self.subTest(text=text):
                points = self.points(text)
                r = e2e.run("sweep", "--connect", resource, "--points", points, "--check", "true")
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stderr.splitlines(),
                                 ["phase-wobble: " + points + " " + message])
        usage = [
            (["--mask", "oc12"], "unknown mask 'oc12'; the masks are oc48, oc192 and oc768"),
            (["--mask", "oc48", "--check", "'unclosed"],
             "the check command \"'unclosed\" has an unclosed single quote"),
            (["--mask", "oc48"], "sweep needs --check COMMAND, or a terminal to ask at each point"),
            ([], "sweep needs the points: --mask oc48|oc192|oc768 or --points FILE"),
        ]
        for args, message in usage:
            with self.subTest(args=args):
                r = e2e.run("sweep", "--connect", resource, *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.splitlines(), ["phase-wobble: " + message])


if __name__ == "__main__":
    e2e.PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
