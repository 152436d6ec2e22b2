// Matching of typed SCPI headers against command patterns.
//
// Pattern syntax: nodes separated by ':'; a node in square brackets may be
// left out; the upper-case letters of a node form its short form and the whole
// node its long form; a node ending in '#' takes an optional numeric suffix
// (1 when left out). Typed nodes match either form without regard to case.
// Example: "[:SOURce]:RADio:ARB:MPOLarity:MARKer#" matches "rad:arb:mpol:mark3".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class HeaderPattern {
  public:
    explicit HeaderPattern(std::string_view pattern);

    // The numeric suffixes of the '#' nodes when `typed` matches, in order.
    // `typed` is an absolute header without its leading ':' and without '?'.
    std::optional<std::vector<int>> match(std::string_view typed) const;

    const std::string& text() const { return text_; }

  private:
    struct Node {
        std::string shortForm;
        std::string longForm;
        bool optional = false;
        bool suffix = false;
    };
    bool matchFrom(std::size_t p, const std::vector<std::string_view>& typed, std::size_t t,
                   std::vector<int>& suffixes) const;
    static bool matchNode(const Node& node, std::string_view typed, std::vector<int>& suffixes);

    std::string text_;
    std::vector<Node> nodes_;
};

}  // namespace sim
