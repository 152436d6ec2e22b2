#!/usr/bin/python3
"""Peer of the jitter self-check benchmark: the same demodulation in numpy,
written the way a numpy user would (vectorised, in place where natural).

Usage: jitter_check_peer.py N [WARM_REPEATS]
  N  number of samples of the waveform (1 UI sine jitter at 1 MHz and 0.01 UI
     random jitter at 100 MHz, made once before the timing, as in
     bench/jitter_check_bench.cpp; numpy's own noise)
Prints one JSON line: the time of the first check in this process ("cold",
s), the median of WARM_REPEATS further checks ("warm", s; absent when 0), the
figures of the last check and the peak resident memory of the process (MiB).
"""
import json
import math
import resource
import statistics
import sys
import time

import numpy as np

SAMPLE_RATE = 1e8
RATE = 1e6


def raised_cosine(num_taps, osr, alpha):
    length = num_taps * osr
    t = np.arange(-(length - 1) / 2, (length - 1) / 2 + 0.5, 1.0) / osr
    t[t == 0] = 1e-300
    two_alpha_t_sq = (2 * alpha * t) ** 2
    two_alpha_t_sq[two_alpha_t_sq == 1] = 0.99999999999999
    h = np.sin(np.pi * t) * np.cos(alpha * np.pi * t) / (np.pi * t * (1 - two_alpha_t_sq))
    return h / h.sum()


def waveform(n):
    k = np.arange(n, dtype=np.float64)
    phi = np.pi * np.sin(2 * np.pi * round(RATE * n / SAMPLE_RATE) * k / n)
    del k
    x = np.random.default_rng(99991).standard_normal(n)
    h = raised_cosine(32, 1.25, 0.35)
    y = np.convolve(np.concatenate([x[n - len(h) + 1:], x]), h, mode="valid")
    y = np.roll(y, -(len(h) // 2))
    phi += 2 * np.pi * 0.01 * y * (x.std(ddof=1) / y.std(ddof=1))
    del x, y
    return np.exp(-1j * phi)


def half_away(v):
    return np.copysign(np.floor(np.abs(v) + 0.5), v)


def check(x, bits=16, scaling=0.9):
    n = len(x)
    # TIE in UI, the carrier's windings and the mean taken out.
    tie = np.unwrap(np.angle(x))
    tie *= -1 / (2 * np.pi)
    seam = -((tie[-1] - tie[0]) % 1.0)  # wrapped step from the last sample to the first
    seam = seam + 1 if seam < -0.5 else seam
    windings = round(tie[-1] - tie[0] + seam)
    if windings:
        tie -= windings * np.arange(n) / n
    tie -= tie.mean()
    steps = np.diff(tie)
    largest_step = np.abs(steps).max()
    del steps
    # The periodic part: the average of the pattern's repetitions.
    c = round(RATE * n / SAMPLE_RATE)
    g = math.gcd(n, c)
    rows = tie.reshape(g, n // g)
    pattern = rows.mean(axis=0)
    rows -= pattern
    rms = math.sqrt(np.dot(tie, tie) / (n * (1 - 1 / g)))
    lines = np.abs(np.fft.rfft(pattern))
    peak_bin = int(np.argmax(lines[1:]) + 1) * g
    # DAC words and the ARB scaling.
    peak = max(np.abs(x.real).max(), np.abs(x.imag).max())
    full = 2 ** (bits - 1) - 1
    d = half_away(half_away(x.real * (full / peak)) * scaling) + 1j * half_away(
        half_away(x.imag * (full / peak)) * scaling)
    err = np.angle(d * np.conj(x))
    quant = math.sqrt(np.mean(err * err)) / (2 * np.pi)
    return {"rms": rms, "pkpk": float(np.ptp(pattern)), "peak_bin": peak_bin,
            "largest_step": float(largest_step), "quantisation": quant,
            "max_magnitude": float(np.abs(x).max())}


def main():
    n = int(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    x = waveform(n)
    start = time.perf_counter()
    figures = check(x)
    cold = time.perf_counter() - start
    warm = []
    for _ in range(repeats):
        start = time.perf_counter()
        figures = check(x)
        warm.append(time.perf_counter() - start)
    result = {"n": n, "cold": cold, "figures": figures,
              "peak_rss_MiB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0,
              "numpy": np.__version__}
    if warm:
        result["warm"] = statistics.median(warm)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
