#pragma once

#include <string>
#include <string_view>

namespace platform::base {

// Joins texts into one string, allocated once. Use it where the first text is a literal and a later
// one a temporary string: `"[" + text()` inserts at the front of the temporary, which GCC 12 at -O3
// misreads as an overlapping copy (-Wrestrict); this appends instead.
template <class... Texts>
[[nodiscard]] std::string concat(const Texts&... texts) {
  std::string out;
  out.reserve((std::string_view(texts).size() + ...));
  (out.append(std::string_view(texts)), ...);
  return out;
}

}  // namespace platform::base
