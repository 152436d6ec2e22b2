// Prints what the plots compute for a waveform read from a file of complex
// doubles (numpy's complex128, little-endian), one quantity per line as
// "name value value ...", for plot_numbers.py to check against numpy.
//
//   plot_data_dump ccdf FILE DACBITS
//   plot_data_dump spectrum FILE DACBITS RATE
//   plot_data_dump waterfall FILE DACBITS RATE SLICETIME
//   plot_data_dump iq FILE DACBITS RATE
//   plot_data_dump eye FILE DACBITS N PERIOD OFFSET
//   plot_data_dump scatter FILE DACBITS SPS OFFSET TRACE
// FILE "-" stands for no data.
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "UI/plots/data/ccdf.h"
#include "UI/plots/data/frequency_data.h"
#include "UI/plots/data/traces.h"

using namespace ui::plotdata;

namespace {

// A file of 40 bytes gives two samples; trailing bytes that do not fill a whole 16-byte
// complex<double> are dropped. The bytes are copied as they are, in the machine's byte order.
std::vector<std::complex<double>> readSamples(const std::string& path) {
    std::vector<std::complex<double>> x;
    if (path == "-") {
        return x;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // A file that could not be opened leaves the stream failed without eof. The throw reaches the
    // handler in main, which exits with status 1.
    if (!in.good() && !in.eof()) {
        throw std::runtime_error("cannot read " + path);
    }
    x.resize(bytes.size() / sizeof(std::complex<double>));
    std::copy(bytes.begin(), bytes.begin() + x.size() * sizeof(x[0]),
              reinterpret_cast<char*>(x.data()));
    return x;
}

// %.17g prints enough digits for a double to read back exactly. Any element convertible to double
// works, including size_t indices.
template <class Range>
void line(const char* name, const Range& values) {
    std::printf("%s", name);
    for (const auto& v : values) {
        std::printf(" %.17g", static_cast<double>(v));
    }
    std::printf("\n");
}

void line(const char* name, double v) {
    std::printf("%s %.17g\n", name, v);
}

// The string is printed unquoted after the name.
void text(const char* name, const std::string& v) {
    std::printf("%s %s\n", name, v.c_str());
}

}  // namespace

// The function-try-block turns any exception, such as std::stod failing on a non-number, into a
// message and exit status 1. Usage errors return 2.
int main(int argc, char** argv) try {
    if (argc < 4) {
        std::fprintf(stderr, "usage: plot_data_dump KIND FILE DACBITS ...\n");
        return 2;
    }
    const std::string kind = argv[1];
    const auto x = readSamples(argv[2]);
    const PlotSamples samples(x, std::stod(argv[3]));
    // Reads the kind-specific argument at position i as a double.
    auto arg = [&](int i) { return std::stod(argv[i]); };

    if (kind == "ccdf") {
        const CcdfData d = computeCcdf(samples);
        line("threshold", d.threshold);
        line("percent", d.percent);
        line("reference", d.reference);
        line("xmax", d.xMax);
        line("ymin", d.yMin);
        line("real", d.real ? 1.0 : 0.0);
    } else if (kind == "spectrum") {
        const SpectrumData d = computeSpectrum(samples, arg(4));
        std::vector<double> level;
        // One level per power bin, computed by the spectrum's own levelAt.
        for (std::size_t i = 0; i < d.power.size(); ++i) {
            level.push_back(d.levelAt(i));
        }
        line("level", level);
        std::vector<double> f;
        for (std::size_t i = 0; i < d.axis.points; ++i) {
            f.push_back(d.axis.at(i));
        }
        line("frequency", f);
        text("unit", d.axis.unit.unit);
        line("ylim", std::vector<double>{d.yBottom, d.yTop});
    } else if (kind == "waterfall") {
        const WaterfallData d = computeWaterfall(samples, arg(4), arg(5));
        // The level line is flat; shape gives slices and slice length so the checker can rebuild
        // the grid.
        line("shape", std::vector<double>{double(d.slices), double(d.sliceLength)});
        line("level", d.level);
        std::vector<double> t;
        for (std::size_t s = 0; s < d.slices; ++s) {
            t.push_back(d.timeAt(s));
        }
        line("time", t);
        line("frequency", d.columnFrequency);
        text("unit", d.axis.unit.unit);
        text("timeunit", d.timeUnit.unit);
        line("zlim", std::vector<double>{d.zBottom, d.zTop});
    } else if (kind == "iq") {
        const IQTimeData d = computeIQTime(samples, arg(4));
        line("i", d.i);
        line("q", d.q);
        line("limit", d.limit);
        text("timeunit", d.timeUnit.unit);
        line("timemax", d.timeMax);
    } else if (kind == "eye") {
        const EyeData d = computeEye(samples, arg(4), arg(5), arg(6));
        line("shape", std::vector<double>{double(d.traceIndex.size()), double(d.samplesPerTrace),
                                          double(d.offset), double(d.totalTraces)});
        line("traces", d.traceIndex);
        line("i", d.i);
        line("q", d.q);
        line("limit", d.limit);
    } else if (kind == "scatter") {
        // TRACE is numeric; any non-zero value turns it on.
        const ScatterData d = computeScatter(samples, arg(4), arg(5), arg(6) != 0);
        line("shape", std::vector<double>{double(d.samplesPerSymbol), double(d.offset),
                                          double(d.totalSymbols), double(d.trajectory.size())});
        line("i", d.symbolI);
        line("q", d.symbolQ);
        line("limit", d.limit);
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "plot_data_dump: %s\n", e.what());
    return 1;
}
