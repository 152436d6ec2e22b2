#!/usr/bin/env python3
"""numpy peer of bench_plots: the same numbers of one plot for the same
waveform (14-bit view, then CCDF by sorting, spectrum by one FFT, waterfall
by one FFT per slice, I/Q limits), timed from the waveform to the numbers.
Prints "PLOT N seconds peak_MiB".

usage: plots_peer.py PLOT N
"""
import resource
import sys
import time

import numpy as np

plot, n = sys.argv[1], int(float(sys.argv[2]))
k = np.arange(n)
x = np.exp(1j * (0.785 + 1.5708 * np.sin(2 * np.pi * 3 * k / n)))
del k

t0 = time.perf_counter()
m = max(np.abs(x.real).max(), np.abs(x.imag).max())
s = 8191 / m
q = np.round(x.real * s) / s + 1j * (np.round(x.imag * s) / s)
if plot == "ccdf":
    p = q.real ** 2 + q.imag ** 2
    v = np.sort(10 * np.log10(p) - 10 * np.log10(p.sum() / n))
    u = max(v[-1], 20)
    t = np.linspace(0, u * (1.01 if u > 20 else 1), 201)
    count = n - np.searchsorted(v, t, side="left")
elif plot == "spectrum":
    X = np.fft.fft(q)
    L = 10 * np.log10(X.real ** 2 + X.imag ** 2 + 1e-300)
    L -= L.max()
elif plot == "waterfall":
    ls = -(-n // 200)
    y = np.zeros(ls * 200, complex)
    y[:n] = q
    Z = 10 * np.log10(np.fft.fft(y.reshape(200, ls), axis=1).real ** 2)
elif plot in ("iq", "iq1"):
    lim = max(np.abs(q.real).max(), np.abs(q.imag).max())
seconds = time.perf_counter() - t0
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"{plot} {n} {seconds:.3f} {peak:.0f}")
