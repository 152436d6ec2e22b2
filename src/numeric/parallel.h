// Work sharing over the machine's cores for the numeric kernels.
//
// Work is cut into fixed pieces by the caller; threads only decide who
// computes which piece. A kernel that writes each piece's result to its own
// place (and combines per-piece partial results in piece order) therefore
// gives the same bits whatever the number of threads.
#pragma once

#include <cstddef>
#include <functional>

namespace numeric {

// Threads the kernels use: the value set with setNumericThreads, or the
// number of hardware threads when that is 0 (the default).
unsigned numericThreads();
// 0 restores the default. Meant for start-up and tests; not for use while a
// kernel runs.
void setNumericThreads(unsigned threads);

// Calls body(i) once for every i in [0, count), spread over numericThreads()
// threads (the calling thread is one of them). A call from inside a body runs
// serially on that thread. The first exception thrown by a body is rethrown
// here after all threads have stopped.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace numeric
