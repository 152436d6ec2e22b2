#!/usr/bin/env python3
"""Checks the numbers of every plot against numpy/scipy on the same data.

Each case of the table writes a waveform, runs plot_data_dump on it and
compares what the program computed with the same quantities computed here
from the plot definitions (CCDF percentages, reference and limits; spectrum
levels, axis and limits; waterfall slices, axes and limits; I/Q limits and
time axis; eye and scatter selections).

usage: plot_numbers.py PLOT_DATA_DUMP
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.special import erfc

DUMP = sys.argv[1]
rng = np.random.default_rng(20260807)


def dac(x, bits):
    """The 14-bit view the plot commands take of the waveform."""
    if bits <= 2 or len(x) == 0:
        return x
    m = max(np.max(np.abs(x.real)), np.max(np.abs(x.imag)))
    if m == 0 or not np.isfinite(m):
        return x
    s = (2.0 ** (min(32, bits) - 1) - 1) / m
    # numpy rounds halves to even; the DAC rounds them away from zero.
    r = lambda v: np.sign(v) * np.floor(np.abs(v) * s + 0.5)
    return r(x.real) / s + 1j * r(x.imag) / s


def freq_unit(f):
    e = math.floor(math.log10(f) / 3)
    return {0: ("Hz", 1.0), 1: ("kHz", 1e3), 2: ("MHz", 1e6)}.get(e, ("GHz", 1e9))


def time_unit(t):
    e = math.floor(math.log10(t) / 3) if t > 0 else None
    return {0: ("S", 1.0), -1: ("mS", 1e3), -2: ("uS", 1e6), -3: ("nS", 1e9)}.get(e, ("pS", 1e12))


def decade_limits(top_level, bottom_level):
    if not np.isfinite(top_level):
        return -100, 0
    top = 10 * math.ceil(top_level / 10)
    bottom = 10 * math.floor(bottom_level / 10) if np.isfinite(bottom_level) else -np.inf
    return max(bottom, top - 100) if bottom < top else top - 100, top


def round_away(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def shown_order(n):
    """0-based bins in the order shown: X(h..N), X(1..k), 1-based, h = round(N/2),
    k = round(N/2 - 1)."""
    h, k = round_away(n / 2), round_away(n / 2 - 1)
    return np.concatenate([np.arange(h - 1, n), np.arange(0, max(k, 0))])


def ccdf(x, bits):
    if len(x) == 0:
        phi = np.linspace(-np.pi, np.pi, 1000)
        theta = np.linspace(-10 * np.pi, 10 * np.pi, 1000)
        a = 1.5 + np.cos(phi)
        x = a * np.cos(theta) + 1j * a * np.sin(theta)
    x = dac(x, bits)
    real = not np.any(x.imag != 0)
    p = np.abs(x) ** 2
    if p.min() == 0:
        p = p + 1e-300
    total = p.sum() or 1e-300
    v = 10 * np.log10(p) - 10 * np.log10(total / len(p))
    u = max(v.max(), 20)
    if u > 20:
        u *= 1.01
    t = np.linspace(0, u, 201)
    count = np.array([np.count_nonzero(v >= ti) for ti in t])
    pc = count * 100 / len(p)
    ref = 100 * erfc(10 ** (t / 20) / np.sqrt(2)) if real else 100 * np.exp(-(10 ** (t / 10)))
    low = pc.min()
    if low == 0:
        low = pc[pc > 0].min()
        pc = pc + 1e-300
    return {"threshold": t, "percent": pc, "reference": ref, "xmax": u,
            "ymin": min(low, 0.001), "real": float(real)}


def spectrum(x, bits, rate):
    rate = rate if rate > 0 else 1
    if len(x) == 0:
        n = 10
        X = np.array([0.001, 0.01, 0.1, 0.5, 1, 1, 0.5, 0.1, 0.01, 0.001])
    else:
        n = len(x)
        X = np.fft.fft(dac(x, bits))[shown_order(n)]
    P = X.real ** 2 + X.imag ** 2
    if P.min() == 0:
        P = P + (1e-20 if P.max() == 0 else 1e-20 * P.max())
    L = 10 * np.log10(P)
    L -= L.max()
    unit, div = freq_unit(rate)
    fmax = rate / (2 * div)
    bottom, top = decade_limits(L.max(), L.min())
    return {"level": L, "frequency": np.linspace(-fmax, fmax, n), "unit": unit,
            "ylim": np.array([bottom, top])}


def waterfall(x, bits, rate, slice_time):
    rate = rate if rate > 0 else 1
    slice_time = max(slice_time if slice_time > 0 else 10 / rate, 10 / rate)
    ls = math.ceil(slice_time * rate)
    s = math.ceil(len(x) / ls)
    y = np.zeros(ls * s, complex)
    y[: len(x)] = dac(x, bits)
    X = np.fft.fft(y.reshape(s, ls), axis=1)[:, shown_order(ls)]
    with np.errstate(divide="ignore"):
        Z = 10 * np.log10(X.real ** 2)
    unit, div = freq_unit(rate)
    tunit, tfac = time_unit(len(x) / rate)
    bottom, top = decade_limits(Z.max(), Z.min())
    return {"shape": np.array([s, ls]), "level": Z.ravel(),
            "time": np.arange(s) * slice_time * tfac,
            "frequency": np.linspace(-rate / (2 * div), rate / (2 * div), ls),
            "unit": unit, "timeunit": tunit, "zlim": np.array([bottom, top])}


def iq(x, bits, rate):
    rate = rate if rate > 0 else 1
    if len(x) == 0:
        a = np.linspace(-2 * np.pi, 2 * np.pi, 100)
        x = np.cos(a) + 1j * np.sin(a)
    x = dac(x, bits)
    m = max(np.abs(x.real).max(), np.abs(x.imag).max())
    unit, fac = time_unit(len(x) / rate)
    return {"i": x.real, "q": x.imag, "limit": m if m > 0 else 1.0, "timeunit": unit,
            "timemax": len(x) / rate * fac}


def eye(x, bits, n, period, offset):
    x = dac(x, bits)
    n = max(1, round(n))
    offset = round(min(n - 1, max(0, offset)))
    total = max(1, len(x) // n)
    k = min(total, 200, max(1, 200_000 // (n + 1)))
    idx = np.array([i * total // k for i in range(k)])
    rows = [(offset + j * n - n // 2 + np.arange(n + 1)) % len(x) for j in idx]
    sel = x[np.concatenate(rows)]
    m = max(np.abs(x.real).max(), np.abs(x.imag).max())
    return {"shape": np.array([k, n, offset, total]), "traces": idx, "i": sel.real,
            "q": sel.imag, "limit": 1.1 * m if m > 0 else 1.0}


def scatter(x, bits, sps, offset, trace):
    x = dac(x, bits)
    sps = max(1, round(sps))
    offset = round(min(sps - 1, max(0, offset)))
    sym = x[offset::sps]
    k = min(len(sym), 20_000)
    sel = sym[[i * len(sym) // k for i in range(k)]]
    m = max(np.abs(x.real).max(), np.abs(x.imag).max())
    runs = 0 if not trace else (1 if len(x) <= 131072 else 32)
    return {"shape": np.array([sps, offset, len(sym), runs]), "i": sel.real, "q": sel.imag,
            "limit": 1.1 * m if m > 0 else 1.0}


def noise(n):
    return rng.standard_normal(n) + 1j * rng.standard_normal(n)


def jitter(n, dev=0.3, cycles=3):
    """A unit carrier with sine phase jitter, as the engine makes them."""
    k = np.arange(n)
    return np.exp(1j * (np.pi / 4 + np.pi * dev * np.sin(2 * np.pi * cycles * k / n)))


tone = np.exp(2j * np.pi * 0.25 * np.arange(1024))
with_zeros = noise(2000)
with_zeros[::7] = 0

# name, kind, waveform, DAC bits, further arguments, reference function
CASES = [
    ("ccdf complex noise", "ccdf", noise(4096), 0, [], ccdf),
    ("ccdf real noise", "ccdf", rng.standard_normal(3000) + 0j, 0, [], ccdf),
    ("ccdf 14-bit jitter carrier", "ccdf", jitter(5000), 14, [], ccdf),
    ("ccdf zero samples", "ccdf", with_zeros, 0, [], ccdf),
    ("ccdf heavy tail", "ccdf", noise(3000) * np.exp(rng.standard_normal(3000)), 0, [], ccdf),
    ("ccdf constant carrier", "ccdf", np.ones(1000, complex), 0, [], ccdf),
    ("ccdf test signal", "ccdf", np.zeros(0, complex), 0, [], ccdf),
    ("spectrum tone at fs/4", "spectrum", tone, 0, [100e6], spectrum),
    ("spectrum noise even", "spectrum", noise(1000), 0, [3e6], spectrum),
    ("spectrum noise odd", "spectrum", noise(999), 0, [2500], spectrum),
    ("spectrum 14-bit jitter", "spectrum", jitter(4000, 1.0, 40), 14, [1e9], spectrum),
    ("spectrum rate 0", "spectrum", noise(64), 0, [0], spectrum),
    ("spectrum impulse (flat)", "spectrum", np.eye(1, 256, 0, complex)[0], 0, [1e6], spectrum),
    ("spectrum test data", "spectrum", np.zeros(0, complex), 0, [100e6], spectrum),
    ("waterfall 200 slices", "waterfall", noise(2000), 0, [1e6, 2000 / 1e6 / 200], waterfall),
    ("waterfall padded", "waterfall", noise(1003), 14, [1e5, 7.3e-5], waterfall),
    ("waterfall all zero", "waterfall", np.zeros(300, complex), 0, [1e6, 3e-5], waterfall),
    ("waterfall short slice", "waterfall", jitter(640), 0, [64e6, 1e-9], waterfall),
    ("iq 1000 at 1 MHz", "iq", noise(1000), 0, [1e6], iq),
    ("iq 14-bit at 0", "iq", jitter(777), 14, [0], iq),
    ("iq test data", "iq", np.zeros(0, complex), 0, [1e6], iq),
    ("eye 2 symbols", "eye", jitter(1000), 14, [16, 1.6e-7, 3], eye),
    ("eye capped", "eye", jitter(100_000), 0, [8, 8e-8, 9], eye),
    ("eye one long trace", "eye", jitter(400_000), 0, [300_000, 1, 0], eye),
    ("scatter trace", "scatter", noise(1000), 0, [8, 5, 1], scatter),
    ("scatter capped", "scatter", jitter(200_000), 0, [4, 1.6, 0], scatter),
]


def run(kind, x, bits, args):
    with tempfile.TemporaryDirectory() as tmp:
        path = "-"
        if len(x):
            path = os.path.join(tmp, "x.bin")
            np.asarray(x, dtype="<c16").tofile(path)
        out = subprocess.run([DUMP, kind, path, str(bits)] + [repr(float(a)) for a in args],
                             check=True, capture_output=True, text=True).stdout
    got = {}
    for row in out.splitlines():
        name, _, rest = row.partition(" ")
        fields = rest.split()
        try:
            got[name] = np.array([float(f) for f in fields])
        except ValueError:
            got[name] = rest
    return got


def close(name, got, want):
    if isinstance(want, str):
        return got == want, f"{got!r} != {want!r}"
    want = np.atleast_1d(np.asarray(want, dtype=float))
    if got.shape != want.shape:
        return False, f"shape {got.shape} != {want.shape}"
    # Levels in dB are drawn in single precision; counts and limits are exact.
    tol = {"level": (1e-6, 1e-4), "i": (1e-7, 1e-7), "q": (1e-7, 1e-7)}.get(name, (1e-12, 1e-12))
    same_inf = np.isinf(got) == np.isinf(want)
    finite = ~np.isinf(want)
    ok = bool(np.all(same_inf) and np.all(got[np.isinf(want)] == want[np.isinf(want)]) and
              np.allclose(got[finite], want[finite], rtol=tol[0], atol=tol[1]))
    if not ok:
        bad = np.flatnonzero(~np.isclose(got, want, rtol=tol[0], atol=tol[1]) & finite)[:5]
        return False, f"differ at {bad.tolist()}: {got[bad].tolist()} != {want[bad].tolist()}"
    return True, ""


failed = 0
for name, kind, x, bits, args, reference in CASES:
    got = run(kind, x, bits, args)
    want = reference(np.asarray(x, complex), bits, *args)
    problems = []
    for key, value in want.items():
        ok, why = close(key, got.get(key, np.array([])), value)
        if not ok:
            problems.append(f"{key}: {why}")
    failed += bool(problems)
    print(("FAIL " if problems else "ok   ") + name + "".join("\n     " + p for p in problems))

print(f"{len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
