// A value as the exported engine functions receive it from the host: empty,
// a number, or text.
#pragma once

#include <string>
#include <variant>

namespace engine {

using Arg = std::variant<std::monostate, double, std::string>;

inline bool isEmpty(const Arg& v) {
    if (std::holds_alternative<std::monostate>(v)) {
        return true;
    }
    const auto* s = std::get_if<std::string>(&v);
    return s != nullptr && s->empty();
}

}  // namespace engine
