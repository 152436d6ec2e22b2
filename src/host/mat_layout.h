// Structural check of a Level 5 MAT-file before matio reads it: matio takes
// the dimensions and sizes a file declares at their word, so a damaged or
// hand-made file could make it read past an element or allocate and walk
// billions of entries.
#pragma once

#include <cstdint>
#include <filesystem>

namespace host {

// Checks that every element and sub-element of the file fits inside its
// parent, that structures and cell arrays hold as many values as their
// dimensions and field counts say, and that numeric and text data cover their
// dimensions; compressed variables are inflated for the check (up to a size).
// Throws MatFileError naming the file otherwise. Files that are not Level 5
// (Level 4, HDF5-based 7.3) pass unchecked. Gives the most bytes any one
// value of the file can hold.
std::uint64_t checkMatLayout(const std::filesystem::path& path);

}  // namespace host
