#!/usr/bin/env python3
"""phase-wobble analyze against an independent numpy demodulation.

For each case the program calculates and exports a waveform (calc --export),
numpy demodulates it on its own (angle, unwrap, Fourier transform) and the
figures of `analyze --json` must agree with numpy's; the verdicts that warn
must be the ones the case expects. Doctored waveforms (a seam, a cut loop)
and the other export formats go through `analyze --wave`.

Usage: analyze_numpy.py PHASE-WOBBLE
"""
import atexit
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io

PW = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="pw-analyze-")
atexit.register(shutil.rmtree, TMP, True)
failures = []


def run(args):
    r = subprocess.run([PW] + args, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {r.returncode}: {r.stderr.strip()}")
    return r.stdout


def sets(settings):
    return [a for s in settings for a in ("--set", s)]


def export(settings, name):
    path = os.path.join(TMP, name)
    record = json.loads(run(["calc", "--json", "--export", f"mat:{path}"] + sets(settings)))
    return scipy.io.loadmat(path)["samples"].ravel(), record


def half_away(v):
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def rj_power_response(n):
    """|H|^2 of the synthesis' random jitter filter on the n lines of a loop:
    raised cosine, 32 symbols at 1.25 samples a symbol, roll-off 0.35."""
    length = 32 * 1.25
    t = (np.arange(length) - (length - 1) / 2) / 1.25
    t[t == 0] = 1e-300
    x = (2 * 0.35 * t) ** 2
    x[x == 1] = 0.99999999999999
    h = np.sin(np.pi * t) * np.cos(0.35 * np.pi * t) / (np.pi * t * (1 - x))
    return np.abs(np.fft.fft(h / h.sum(), n)) ** 2


def shape(p, n, c, g):
    """The requested TIE for 1 UI, at every sample (as the synthesis defines it)."""
    u = (c * np.arange(n, dtype=np.int64) % n) / n
    kind = p["jitterType"] if p["jitterMode"] == 4 else 4
    tri = np.abs(4 * u - 2) - 1
    if kind == 2:
        low = math.exp(-10 * (n - g) / n)
        return 0.5 * ((np.exp(-10 * u) - low) / (1 - low) - 0.5)
    if kind == 3:
        return 0.5 * (2 * u - 1)
    if kind == 5:
        return 0.5 * np.sign(tri)
    if kind == 6:
        return 0.5 * tri
    return 0.5 * np.sin(2 * np.pi * u)


def two_sided_power(X, bins, n):
    w = np.where((bins == 0) | (2 * bins == n), 1.0, 2.0)
    return float(np.sum(w * np.abs(X[bins]) ** 2))


def numpy_check(x, sr, p, bits, scaling):
    n = len(x)
    ph = np.angle(x) / (2 * np.pi)
    tie = -np.unwrap(np.angle(x)) / (2 * np.pi)
    seam = -((ph[0] - ph[-1] + 0.5) % 1 - 0.5)
    windings = round(tie[-1] - tie[0] + seam)
    k = np.arange(n)
    t = tie - windings * k / n
    t -= t.mean()
    steps = np.diff(tie)
    out = {"windings": windings, "seam": seam, "typicalStep": math.sqrt(np.sum(steps ** 2) / (n - 1)),
           "largestStep": float(np.max(np.abs(steps))),
           "maxMagnitude": float(np.max(np.abs(x))), "minMagnitude": float(np.min(np.abs(x))),
           "iqPeak": float(max(np.max(np.abs(x.real)), np.max(np.abs(x.imag))))}
    random_on = p["jitterRandomEnable"] == 1
    response = rj_power_response(n) if random_on else np.ones(n)
    X = np.fft.rfft(t)
    bins = np.arange(len(X))
    if p["jitterPeriodicEnable"] == 1:
        user = p["jitterMode"] == 4
        rate = p["jitterCustomRate"] if user else p["jitterRate"]
        c = int(math.floor(rate * n / sr + 0.5)) % n
        g = math.gcd(n, c)
        line = min(c, n - c)
        out["fundamental"] = 4 * abs(X[line]) / n
        out["peakBin"] = int(np.argmax(np.abs(X[1:]))) + 1
        if g >= 2:
            # Every line at a multiple of g is the periodic part's.
            taken = bins % g == 0
            pattern = t.reshape(g, n // g).mean(axis=0)
            out["pkPk"] = float(np.ptp(pattern))
            out["expectedSeam"] = float(np.mean([tie[r * n // g] - tie[r * n // g - 1]
                                                 for r in range(1, g)]))
            share = response[::g].sum() / response.sum()
            rest = two_sided_power(X, bins[~taken], n)
            out["rms"] = math.sqrt(rest / (n * n * (1 - share)))
        else:
            s = shape(p, n, c, g)
            a = np.linalg.lstsq(np.column_stack([s, np.ones(n)]), t, rcond=None)[0]
            fit = a[0] * s + a[1]
            out["pkPk"] = abs(a[0]) * float(np.ptp(s))
            out["expectedSeam"] = float(fit[0] - fit[-1])
            out["rms"] = math.sqrt(np.sum((t - fit) ** 2) / (n - 2))
    else:
        share = response[0] / response.sum()
        out["rms"] = math.sqrt(np.sum(t ** 2) / (n * (1 - share)))
    # The DAC: the download's words, then the ARB scaling rounded again.
    full = 2 ** (bits - 1) - 1
    peak = out["iqPeak"]
    d = (half_away(half_away(x.real / peak * full) * scaling / 100)
         + 1j * half_away(half_away(x.imag / peak * full) * scaling / 100))
    err = np.angle(d * np.conj(x))
    out["quantRms"] = math.sqrt(np.mean(err ** 2)) / (2 * np.pi)
    return out


def compare(name, ours, mine, rel=1e-6, absolute=1e-12):
    def near(key, a, b, r=rel, tol=absolute):
        if not abs(a - b) <= max(tol, r * abs(b)):
            failures.append(f"{name}: {key} analyze {a!r}, numpy {b!r}")

    near("windings", ours["seam"]["windings"], mine["windings"])
    near("seam step", ours["seam"]["stepUi"], mine["seam"], tol=1e-12)
    near("typical step", ours["seam"]["typicalStepUi"], mine["typicalStep"])
    near("largest step", ours["seam"]["largestStepUi"], mine["largestStep"])
    near("max |x|", ours["amplitude"]["maxMagnitude"], mine["maxMagnitude"])
    near("min |x|", ours["amplitude"]["minMagnitude"], mine["minMagnitude"])
    near("I/Q peak", ours["amplitude"]["iqPeak"], mine["iqPeak"])
    near("random rms", ours["random"]["rmsUi"], mine["rms"], tol=1e-9)
    near("quantisation rms", ours["quantisation"]["rmsUi"], mine["quantRms"], r=1e-4)
    if "pkPk" in mine:
        if mine["fundamental"] > 1e-6:  # (with no line to speak of, the largest is noise)
            near("peak bin", ours["periodic"]["peakBin"], mine["peakBin"])
        near("periodic pk-pk", ours["periodic"]["pkPkUi"], mine["pkPk"], tol=1e-9)
        near("fundamental pk-pk", ours["periodic"]["fundamentalPkPkUi"], mine["fundamental"],
             tol=1e-9)
        near("pattern's seam step", ours["seam"]["expectedStepUi"], mine["expectedSeam"], tol=1e-9)


def check(name, settings, warn=(), bits=16, doctor=None, wave_format=None, rate=None):
    x, record = export(settings, name + ".mat")
    params = record["parameters"]
    args = ["analyze", "--json", "--dac-bits", str(bits)] + sets(settings)
    if doctor is not None or wave_format is not None:
        path = os.path.join(TMP, name + ".wave")
        if doctor is not None:
            x = doctor(x)
            scipy.io.savemat(path, {"samples": x.reshape(-1, 1)})
        else:
            run(["calc", "--export", f"{wave_format}:{path}"] + sets(settings))
        args += ["--wave", path] + (["--rate", str(rate)] if rate else [])
    ours = json.loads(run(args))
    if wave_format == "emberline":
        raw = np.fromfile(path, dtype=">i2").astype(float) / 32767
        x = raw[0::2] + 1j * raw[1::2]
    # The ARB scaling analyze used: the calculation's, or the settings' for a file.
    mine = numpy_check(x, record["sampleRate"], params, bits, ours["arbScaling"])
    compare(name, ours, mine)
    if sorted(ours["warnings"]) != sorted(warn):
        failures.append(f"{name}: warnings {ours['warnings']}, expected {sorted(warn)}")
    return ours


def ramp(uis):
    return lambda x: x * np.exp(-2j * np.pi * uis * np.arange(len(x)) / len(x))


custom = os.path.join(TMP, "shape.txt")
with open(custom, "w") as f:
    f.write(" ".join(f"{math.sin(2 * math.pi * i / 1000) ** 3:.6f}" for i in range(1000)))

CASES = [
    # name, settings, expected warnings, options
    ("default", [], []),
    ("exponential", ["jitterType=2", "jitterCustomPkPk=0.2"], []),
    ("sawtooth", ["jitterType=3", "jitterCustomPkPk=0.2"], []),
    ("square", ["jitterType=5", "jitterCustomPkPk=0.2"], []),
    ("triangle", ["jitterType=6", "jitterCustomPkPk=0.2"], []),
    ("custom file", ["jitterType=1", f"jitterCustomFilename={custom}", "jitterCustomPkPk=0.5"], []),
    ("random alone", ["jitterPeriodicEnable=0", "jitterRandomEnable=1"], []),
    ("random and sine", ["jitterRandomEnable=1", "jitterRandomPkPk=0.02"], []),
    ("random and OC-48 #1 (held once)", ["jitterMode=1", "jitterRandomEnable=1"], []),
    ("random and a sawtooth held once",
     ["jitterType=3", "jitterCustomRate=5 kHz", "jitterCustomPkPk=0.2", "jitterRandomEnable=1"], []),
    # A pattern of 500 000 samples held twice: averaged over the whole TIE kept.
    ("random and a long pattern", ["autoSigGenConfig=0", "ProjectedLength=1000000",
                                   "jitterCustomRate=200", "jitterRandomEnable=1"], []),
    # A whole UI of sawtooth: its jump is no phase step, the carrier winds.
    ("sawtooth of 1 UI", ["jitterType=3"],
     ["carrierOffset", "periodicFrequency", "periodicPkPk", "quantisation"]),
    ("at the deviation limit", ["jitterCustomPkPk=30"],
     ["bandwidthFilter", "bandwidthSampleRate", "periodicPkPk", "phaseStep"]),
    ("2.1 MHz filter", ["BBfilter=1"], ["bandwidthFilter"]),
]
for standard, field, points in (("OC-48", "jitterOc48Rate", 5), ("OC-192", "jitterOc192Rate", 4),
                                ("OC-768", "jitterOc768Rate", 4)):
    mode = {"OC-48": 1, "OC-192": 2, "OC-768": 3}[standard]
    for point in range(1, points + 1):
        CASES.append((f"{standard} #{point}", [f"jitterMode={mode}", f"{field}={point}"], []))

for name, settings, warn in CASES:
    try:
        check(name.replace(" ", "_").replace("#", ""), settings, warn)
    except Exception as e:  # a case that cannot run is a failure of its own
        failures.append(f"{name}: {e}")

OTHERS = [
    # A step at the seam: the loop's phase ramps by 0.05 UI and jumps back.
    ("seam", lambda: check("seam", [], ["randomRms", "seam"], doctor=ramp(0.05))),
    # A loop cut a quarter cycle short of whole cycles: its seam jumps by
    # almost half a UI, which the bandwidth feels too.
    ("cut loop", lambda: check("cut", [], ["periodicFrequency", "periodicPkPk", "randomRms",
                                          "seam", "phaseStep", "bandwidthSampleRate",
                                          "bandwidthFilter"], doctor=lambda x: x[:-25])),
    ("14-bit words", lambda: check("bits14", ["jitterCustomPkPk=0.0002"], ["quantisation"],
                                   bits=14)),
    ("16-bit words", lambda: check("bits16", ["jitterCustomPkPk=0.0002"], [], bits=16)),
    ("Save Wave file", lambda: check("wavefile", ["jitterRandomEnable=1"], [],
                                     wave_format="wave")),
    ("Emberline file", lambda: check("emberline", ["jitterRandomEnable=1"], [],
                                     wave_format="emberline", rate=1e8)),
]
for name, case in OTHERS:
    try:
        ours = case()
        if name == "Save Wave file" and ours["sampleRateFrom"] != "file":
            failures.append(f"{name}: sample rate from {ours['sampleRateFrom']}")
    except Exception as e:
        failures.append(f"{name}: {e}")

print(f"{len(CASES) + len(OTHERS)} cases")
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
