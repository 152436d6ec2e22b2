#!/usr/bin/python3
"""Peer of the synthesis benchmark: the same formulas in numpy, written the way
a numpy user would (vectorised, in place where that is natural).

Usage: synthesis_peer.py CASE N [WARM_REPEATS]
  CASE  fill1 | sine | sine_longperiod | sine_rj (as in bench/synthesis_bench.cpp)
  N     number of samples
Prints one JSON line: the time of the first call in this process ("cold", s),
the median of WARM_REPEATS further calls ("warm", s; absent when 0) and the
peak resident memory of the process (MiB).
"""
import json
import resource
import statistics
import sys
import time

import numpy as np

SAMPLE_RATE = 1e8


def raised_cosine(num_taps, osr, alpha):
    length = num_taps * osr
    t = np.arange(-(length - 1) / 2, (length - 1) / 2 + 0.5, 1.0) / osr
    t[t == 0] = 1e-300
    two_alpha_t_sq = (2 * alpha * t) ** 2
    two_alpha_t_sq[two_alpha_t_sq == 1] = 0.99999999999999
    h = np.sin(np.pi * t) * np.cos(alpha * np.pi * t) / (np.pi * t * (1 - two_alpha_t_sq))
    return h / h.sum()


def circfilt(x, h):
    hlength = len(h)
    hdelay = hlength // 2
    tmp = np.concatenate([x[len(x) - hlength + 1:], x])
    # The FIR output from a zero state, kept from sample hlength on.
    tmp = np.convolve(tmp, h, mode="valid")
    return np.concatenate([tmp[hdelay:], tmp[:hdelay]])


def filter_and_normalize_random_jitter(n, rng):
    x = rng.standard_normal(n)
    s1 = x.std(ddof=1)
    y = circfilt(x, raised_cosine(32, 1.25, 0.35))
    s2 = y.std(ddof=1)
    y *= s1 / s2
    return y


def waveform(case, n):
    if case == "fill1":
        x = np.empty(n, dtype=np.complex128)
        x.fill(0.707 + 0.707j)
        return x
    ws = n
    cycles = n // 100 + (1 if case == "sine_longperiod" else 0)
    jrate = cycles * SAMPLE_RATE / ws
    jpkpk = 1.0
    res = SAMPLE_RATE / ws
    cycles = round(jrate / res)
    # phi = pi jPkPk sin(2 pi cycles k / ws), in place.
    phi = np.arange(ws, dtype=np.float64)
    phi *= 2 * np.pi * cycles / ws
    np.sin(phi, out=phi)
    phi *= np.pi * jpkpk
    if case == "sine_rj":
        rng = np.random.default_rng(99991)
        noise = filter_and_normalize_random_jitter(ws, rng)
        noise *= 2 * np.pi * 0.01
        phi += noise
        del noise
    # x = cos(phi) - j sin(phi)
    x = np.empty(ws, dtype=np.complex128)
    x.real = np.cos(phi)
    x.imag = np.sin(phi)
    np.negative(x.imag, out=x.imag)
    return x


def main():
    case = sys.argv[1]
    n = int(sys.argv[2])
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    start = time.perf_counter()
    x = waveform(case, n)
    cold = time.perf_counter() - start
    assert x.shape == (n,)
    del x
    warm = []
    for _ in range(repeats):
        start = time.perf_counter()
        x = waveform(case, n)
        warm.append(time.perf_counter() - start)
        del x
    result = {
        "case": case,
        "n": n,
        "cold": cold,
        "peak_rss_MiB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0,
        "numpy": np.__version__,
    }
    if warm:
        result["warm"] = statistics.median(warm)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
