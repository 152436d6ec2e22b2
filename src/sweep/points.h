// The points of a tolerance sweep: the rows of a SONET mask table, or the
// rate and peak-to-peak deviation of a user's mask read from a CSV file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sweep {

struct Point {
    double rateHz = 0;
    double pkPkUi = 0;  // the mask's deviation at this rate
};

// The rows of a mask its point index may be set to (five for OC-48, four for
// OC-192 and OC-768), by its command-line name "oc48", "oc192" or "oc768"
// (case and a hyphen ignored: "OC-48"); throws std::invalid_argument naming
// the names it knows.
std::vector<Point> maskPoints(std::string_view name);

// The points of a CSV text, one "rate, peak-to-peak" a line: the rate with
// an optional unit ("20 kHz", "2e4"), the deviation with an optional unit
// UI (the default), rad or deg ("1.5 UI", "4.71 rad"). Fields are separated
// by a comma, a semicolon or a tab; blank lines, lines starting with '#' and
// a first line without digits (a header) are skipped. A faulty line throws
// std::invalid_argument quoting the file name, the line number, the line and
// what was expected.
std::vector<Point> parsePoints(std::string_view text, const std::string& source);

// parsePoints of a file's contents; a file that cannot be read throws
// std::invalid_argument with the system's reason.
std::vector<Point> readPointsFile(const std::string& path);

}  // namespace sweep
