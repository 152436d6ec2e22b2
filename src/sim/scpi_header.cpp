/*
 * Matches a typed header against a pattern that the constructor compiles once into nodes, each
 * with a short form, a long form, and optional and suffix flags. match splits the typed header at
 * colons and walks both lists with backtracking, leaving out optional pattern nodes when the typed
 * node does not fit. It collects the suffixes of '#' nodes in pattern order, with 1 for a suffix
 * not typed or a node left out.
 */
#include "sim/scpi_header.h"

#include <cctype>

#include "sim/text.h"

namespace sim {

namespace {

// Always yields at least one node: an empty string gives one empty node, and "a::b" gives an empty
// middle node.
std::vector<std::string_view> splitNodes(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = s.find(':', start);
        out.push_back(s.substr(start, colon == std::string_view::npos ? s.npos : colon - start));
        if (colon == std::string_view::npos) {
            return out;
        }
        start = colon + 1;
    }
}

}  // namespace

HeaderPattern::HeaderPattern(std::string_view pattern) : text_(pattern) {
    // Brackets enclose ":NODE"; drop them and the colons to get the nodes.
    std::string_view rest = pattern;
    while (!rest.empty()) {
        Node node;
        if (rest.front() == '[') {
            node.optional = true;
            rest.remove_prefix(1);
        }
        if (!rest.empty() && rest.front() == ':') {
            rest.remove_prefix(1);
        }
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != ':' && rest[end] != '[' && rest[end] != ']') {
            ++end;
        }
        std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end);
        if (!rest.empty() && rest.front() == ']') {
            rest.remove_prefix(1);
        }
        // The '#' belongs to neither form, so "MARKer#" becomes a suffix node with forms "MARK"
        // and "MARKER".
        if (!name.empty() && name.back() == '#') {
            node.suffix = true;
            name.remove_suffix(1);
        }
        // The short form keeps upper-case letters, digits and '*', so "*IDN" keeps every
        // character.
        for (char c : name) {
            if (std::isupper(static_cast<unsigned char>(c)) || c == '*' ||
                std::isdigit(static_cast<unsigned char>(c))) {
                node.shortForm.push_back(c);
            }
        }
        node.longForm = upper(name);
        nodes_.push_back(std::move(node));
    }
}

std::optional<std::vector<int>> HeaderPattern::match(std::string_view typed) const {
    const auto nodes = splitNodes(typed);
    std::vector<int> suffixes;
    if (matchFrom(0, nodes, 0, suffixes)) {
        return suffixes;
    }
    return std::nullopt;
}

// Success needs the pattern and typed nodes to run out together. A failed attempt to consume the
// typed node cuts suffixes back to mark before the optional node is left out, so no stray values
// remain. For "[:SOURce]:FREQuency" and "freq", SOURce fails on "freq" and is then skipped.
bool HeaderPattern::matchFrom(std::size_t p, const std::vector<std::string_view>& typed,
                              std::size_t t, std::vector<int>& suffixes) const {
    if (p == nodes_.size()) {
        return t == typed.size();
    }
    const Node& node = nodes_[p];
    const std::size_t mark = suffixes.size();
    if (t < typed.size() && matchNode(node, typed[t], suffixes) &&
        matchFrom(p + 1, typed, t + 1, suffixes)) {
        return true;
    }
    suffixes.resize(mark);
    if (node.optional) {
        if (node.suffix) {
            suffixes.push_back(1);
        }
        if (matchFrom(p + 1, typed, t, suffixes)) {
            return true;
        }
        suffixes.resize(mark);
    }
    return false;
}

// Only up to three trailing digits form a suffix: "mark3" gives 3, "mark" gives 1, "mark1234"
// fails, and three digits cannot overflow stoi. The rest must equal a form exactly, so "sourc"
// matches neither "SOUR" nor "SOURCE".
bool HeaderPattern::matchNode(const Node& node, std::string_view typed,
                              std::vector<int>& suffixes) {
    std::string_view word = typed;
    int value = 1;
    if (node.suffix) {
        std::size_t digits = word.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(word[digits - 1]))) {
            --digits;
        }
        if (digits < word.size()) {
            if (word.size() - digits > 3) {
                return false;
            }
            value = std::stoi(std::string(word.substr(digits)));
            word = word.substr(0, digits);
        }
    }
    if (!equalsIgnoringCase(word, node.shortForm) && !equalsIgnoringCase(word, node.longForm)) {
        return false;
    }
    // The suffix is pushed only after the name matched, so a failed node adds nothing.
    if (node.suffix) {
        suffixes.push_back(value);
    }
    return true;
}

}  // namespace sim
