/*
 * Wraps FFTW for one-shot transforms. Each call copies its input or points at it, then makes an
 * FFTW_ESTIMATE plan under the process-wide planner lock. The plan is executed outside the lock
 * and destroyed through PlanFree, which takes the lock again. fft and ifft share transform and
 * differ only in the sign; ifft then divides by N.
 */
#include "numeric/fourier.h"

#include <fftw3.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace numeric {

// Plan creation and destruction touch FFTW's shared state; execution does not.
std::mutex& fftwPlannerLock() {
    // A function-local static is built once, thread-safely, on first use, so the lock exists
    // before any plan whichever thread plans first.
    static std::mutex m;
    return m;
}

namespace {

std::mutex& planner() {
    return fftwPlannerLock();
}

struct PlanFree {
    void operator()(fftw_plan_s* p) const {
        std::lock_guard lock(planner());
        fftw_destroy_plan(p);
    }
};

std::vector<std::complex<double>> transform(std::span<const std::complex<double>> x, std::size_t n,
                                            int sign) {
    // After this, n is 0 only when x is empty, and that case returns an empty result.
    if (n == 0) {
        n = x.size();
    }
    // FFTW takes the length as an int.
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("transform longer than the FFT library takes");
    }
    std::vector<std::complex<double>> out(n);
    if (n == 0) {
        return out;
    }
    std::vector<std::complex<double>> in(n);
    // Cut or zero-padded: an x of 5 with n = 8 gets 3 trailing zeros, while n = 3 keeps only the
    // first 3.
    std::copy_n(x.begin(), std::min(n, x.size()), in.begin());
    std::unique_ptr<fftw_plan_s, PlanFree> plan;
    {
        std::lock_guard lock(planner());
        plan.reset(fftw_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(in.data()),
                                    reinterpret_cast<fftw_complex*>(out.data()), sign,
                                    FFTW_ESTIMATE));
    }
    if (!plan) {
        throw std::runtime_error("FFT plan could not be made");
    }
    fftw_execute(plan.get());
    return out;
}

}  // namespace

std::vector<std::complex<double>> fft(std::span<const std::complex<double>> x, std::size_t n) {
    return transform(x, n, FFTW_FORWARD);
}

std::vector<std::complex<double>> ifft(std::span<const std::complex<double>> x, std::size_t n) {
    auto out = transform(x, n, FFTW_BACKWARD);
    // An empty result keeps a scale of 1.0 rather than dividing by zero.
    const double scale = out.empty() ? 1.0 : 1.0 / static_cast<double>(out.size());
    for (auto& v : out) {
        v *= scale;
    }
    return out;
}

std::vector<std::complex<double>> rfft(std::span<const double> x) {
    const std::size_t n = x.size();
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("transform longer than the FFT library takes");
    }
    // n = 8 gives 5 bins and n = 7 gives 4.
    std::vector<std::complex<double>> out(n / 2 + 1);
    if (n == 0) {
        return out;
    }
    // A real-to-complex transform leaves its input as it was.
    auto* in = const_cast<double*>(x.data());
    std::unique_ptr<fftw_plan_s, PlanFree> plan;
    {
        std::lock_guard lock(planner());
        plan.reset(fftw_plan_dft_r2c_1d(
            static_cast<int>(n), in, reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE));
    }
    if (!plan) {
        throw std::runtime_error("FFT plan could not be made");
    }
    fftw_execute(plan.get());
    return out;
}

}  // namespace numeric
