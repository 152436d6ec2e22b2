/*
 * Runs a counted loop over several threads. numericThreads gives the thread count from a
 * process-wide setting. parallelFor starts that many threads minus one as helpers; with the
 * caller, they pull indices from a shared counter until it passes count. A thread-local flag makes
 * nested calls run serially. The first exception any body throws is kept and rethrown once all
 * threads have joined.
 */
#include "numeric/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace numeric {
namespace {

// 0 means no setting. Relaxed order is enough because only this value is read, with no other data
// tied to it.
std::atomic<unsigned> requestedThreads{0};
thread_local bool insideParallelFor = false;

}  // namespace

unsigned numericThreads() {
    const unsigned requested = requestedThreads.load(std::memory_order_relaxed);
    if (requested != 0) {
        return requested;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void setNumericThreads(unsigned threads) {
    requestedThreads.store(threads, std::memory_order_relaxed);
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
    // Never more threads than indices; for count 0, threads is 0 and the serial loop does nothing.
    const std::size_t threads = std::min<std::size_t>(numericThreads(), count);
    if (threads <= 1 || insideParallelFor) {
        for (std::size_t i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto worker = [&] {
        insideParallelFor = true;
        for (;;) {
            // Each index is claimed once by fetch_add. After a failure, threads stop at their next
            // claim, so some indices are never run.
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count || failed.load(std::memory_order_relaxed)) {
                break;
            }
            try {
                body(i);
            } catch (...) {
                // The mutex keeps two failing bodies from writing error at once; only the first
                // exception is stored.
                std::lock_guard lock(errorMutex);
                if (!error) {
                    error = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        }
        insideParallelFor = false;
    };

    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the others share the work
        }
    }
    // The calling thread works too, and starts joining only after its own loop has run out of
    // indices.
    worker();
    for (auto& h : helpers) {
        h.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace numeric
