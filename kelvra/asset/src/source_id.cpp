#include "kelvra_asset/source_id.hpp"

#include <platform/base/hash.hpp>

#include <cstdio>
#include <ostream>

namespace kelvra_asset {

namespace {

// The debug form of a text: in double quotes, with quotes, backslashes and control characters
// escaped.
void append_quoted_source_name(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}",
                        static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string AssetSourceId::to_string() const {
  if (!named_) return "AssetSourceId::Default";
  return name_.to_string();
}

std::string AssetSourceId::debug_text() const {
  if (!named_) return "Default";
  std::string out = "Name(";
  append_quoted_source_name(out, name_.view());
  out += ')';
  return out;
}

std::uint64_t AssetSourceId::fixed_hash() const noexcept {
  const std::uint64_t variant = platform::base::hash_u64(named_ ? 1 : 0);
  if (!named_) return variant;
  return platform::base::hash_combine(variant, name_.fixed_hash());
}

std::ostream& operator<<(std::ostream& out, const AssetSourceId& id) { return out << id.to_string(); }

}  // namespace kelvra_asset
