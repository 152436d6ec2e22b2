// Structural check of a Level 5 MAT-file before matio reads it: matio takes
// the dimensions and sizes a file declares at their word, so a damaged or
// hand-made file could make it read past an element or allocate and walk
// billions of entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct MatLayout {
    bool level5 = false;              // a Level 5 file (the others pass unchecked)
    std::uint64_t maxValueBytes = 0;  // the most bytes any one value read can hold
    // With a list of wanted variables: those the file holds, in file order
    // (for Level 5 files; the list as given for the others).
    std::vector<std::string> found;
};

// Checks that every element and sub-element of the file fits inside its
// parent, that structures and cell arrays hold as many values as their
// dimensions and field counts say, and that numeric and text data cover their
// dimensions; compressed variables are inflated for the check (up to a size).
// Throws MatFileError naming the file as `shownName` otherwise. Files that are
// not Level 5 (Level 4, HDF5-based 7.3) pass unchecked.
//
// With `wanted`, only the variables of those names are checked: the others are
// skipped without reading their data (a compressed one is inflated only as
// far as its name), and a wanted variable of more than `maxWantedBytes` bytes
// (inflated) is refused.
MatLayout checkMatLayout(int fd, std::uint64_t size, const std::string& shownName,
                         const std::vector<std::string>* wanted = nullptr,
                         std::uint64_t maxWantedBytes = 0);

}  // namespace host
