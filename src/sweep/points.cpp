/*
 * Turns a mask name or a CSV text into sweep points, each a rate in hertz and a peak-to-peak
 * deviation in UI. A named mask is read from the engine's shared mask table, where the mask's
 * member pointer picks its frequency column. CSV text is cut into lines, and each line is split
 * into trimmed fields, parsed with the engine's frequency and UI parsers and checked against the
 * engine's limits. readPointsFile only loads a file's bytes and hands them to parsePoints.
 */
#include "sweep/points.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/codes.h"
#include "engine/limits.h"
#include "engine/masks.h"
#include "engine/text.h"
#include "engine/text_formats.h"

namespace sweep {
namespace {

// Brings a name to a form for comparison by trimming it, upper-casing it and dropping every
// hyphen, so " oc-48" becomes "OC-48" and then "OC48", the same key as "OC48".
std::string maskKey(std::string_view name) {
    std::string key;
    for (char c : engine::upperCase(engine::trimmed(name))) {
        if (c != '-') {
            key += c;
        }
    }
    return key;
}

// The loop runs up to i == size so that the last field is pushed too, which means the result
// always holds at least one field. Empty fields are kept: "20 kHz,,1" gives three fields, the
// middle one empty, and parsePoints then rejects the line by its field count.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',' || line[i] == ';' || line[i] == '\t') {
            fields.push_back(engine::trimmed(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    return fields;
}

// Any decimal digit anywhere counts: "rate, UI" has none, while "20 kHz" has one.
bool hasDigit(std::string_view text) {
    return text.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

std::vector<Point> maskPoints(std::string_view name) {
    const std::string key = maskKey(name);
    // Both sides are normalised, so table names and user names match whatever their case or
    // hyphens.
    for (const engine::Mask& mask : engine::kMasks) {
        if (maskKey(mask.name) == key) {
            std::vector<Point> points;
            // The points the mask's index may be set to (OC-192 and OC-768
            // stop at the fourth: their fifth rate is beyond the generator).
            for (std::size_t i = 0; i < static_cast<std::size_t>(mask.pointMax); ++i) {
                const engine::MaskPoint& row = engine::kMaskTable[i];
                // row.*mask.frequency reads this mask's own frequency column from the shared row,
                // while the deviation always comes from the row's pkPkUi.
                points.push_back({row.*mask.frequency, row.pkPkUi});
            }
            return points;
        }
    }
    // Reached only when no table name matches the normalised key.
    throw std::invalid_argument("unknown mask '" + std::string(name) +
                                "'; the masks are oc48, oc192 and oc768");
}

// number counts every physical line, blank and comment lines included, so an error quotes the line
// number an editor would show.
std::vector<Point> parsePoints(std::string_view text, const std::string& source) {
    std::vector<Point> points;
    bool first = true;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // When no newline remains, the rest of the text is the last line and text becomes empty,
        // which ends the loop; a trailing newline therefore adds no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        // Strips the carriage return of a CRLF line so that such files parse the same as LF files.
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        const std::string_view line = engine::trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> fields = splitFields(line);
        // Only the first line that is neither blank nor a comment may be a header, and only when
        // its first field has no digit.
        const bool header = first && !hasDigit(fields.front());
        first = false;
        if (header) {
            continue;
        }
        // fail always throws, so none of the checks below falls through with a bad value.
        const auto fail = [&](const std::string& why) {
            throw std::invalid_argument(source + " line " + std::to_string(number) + " \"" +
                                        std::string(line) + "\": " + why);
        };
        if (fields.size() != 2) {
            fail(
                "expected two fields, the rate and the peak-to-peak deviation (e.g. "
                "\"20 kHz, 1.5 UI\"), not " +
                std::to_string(fields.size()));
        }
        // A non-finite result is how an unparsable rate shows up here.
        const double rate = engine::ParseFrequency(fields[0]);
        if (!std::isfinite(rate)) {
            fail("the rate \"" + std::string(fields[0]) +
                 "\" is not a frequency (expected e.g. \"20 kHz\" or \"20000\")");
        }
        if (rate < engine::kRateMin || rate > engine::kRateMax) {
            fail("the rate " + engine::formatFrequency(rate) + " is outside " +
                 engine::formatFrequency(engine::kRateMin) + " .. " +
                 engine::formatFrequency(engine::kRateMax));
        }
        const engine::UiValue dev = engine::ParseUi(fields[1]);
        if (!std::isfinite(dev.x)) {
            fail("the peak-to-peak deviation \"" + std::string(fields[1]) +
                 "\" is not a number with an optional unit UI, rad or deg (expected e.g. "
                 "\"1.5 UI\")");
        }
        // A deviation written without a unit is taken as UI.
        const double ui = dev.x / engine::unitsPerUi(dev.u.value_or(engine::kUnitUi));
        // Written as !(ui > 0) so that NaN is rejected along with zero and negative values.
        if (!(ui > 0) || ui > engine::kPkPkMax) {
            fail("the peak-to-peak deviation \"" + std::string(fields[1]) + "\" is outside 0 .. " +
                 engine::formatUi(engine::kPkPkMax, engine::kUnitUi) + " (above zero)");
        }
        points.push_back({rate, ui});
    }
    // A text holding only blanks, comments or a header is rejected here.
    if (points.empty()) {
        throw std::invalid_argument(source +
                                    " holds no points (expected lines such as \"20 kHz, 1.5 UI\")");
    }
    return points;
}

std::vector<Point> readPointsFile(const std::string& path) {
    // Binary mode passes the bytes through unchanged; parsePoints removes the '\r' of CRLF lines
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno holds the reason the open failed.
        throw std::invalid_argument("cannot read the points file " + path + ": " +
                                    std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parsePoints(text.str(), path);
}

}  // namespace sweep
