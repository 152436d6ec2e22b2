// Runtime choice of the vector instruction set for the numeric kernels: on
// x86-64 with GCC each marked function is compiled for the baseline, AVX2
// (x86-64-v3) and AVX-512 (x86-64-v4), and the loader picks the best the CPU
// has. The kernels are built without floating-point contraction, so every
// variant gives the same bits.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(PW_NUMERIC_NO_CLONES)
#define PW_NUMERIC_CLONES \
    __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define PW_NUMERIC_CLONES
#endif
