/*
 * Turns a source id into display text, debug text and a hash, each settling first whether the id
 * is named.
 */
#include "kelvra_asset/source_id.hpp"

#include "error_text.hpp"

#include <platform/base/hash.hpp>

#include <ostream>

namespace kelvra_asset {

std::string AssetSourceId::to_string() const {
  if (!named_) return "AssetSourceId::Default";
  return name_.to_string();
}

std::string AssetSourceId::debug_text() const {
  if (!named_) return "Default";
  std::string out = "Name(";
  error_text::append_quoted(out, name_.view());
  out += ')';
  return out;
}

std::uint64_t AssetSourceId::fixed_hash() const noexcept {
  // The default id hashes 0 alone; a named one combines the hash of 1 with its name's hash.
  const std::uint64_t variant = platform::base::hash_u64(named_ ? 1 : 0);
  if (!named_) return variant;
  return platform::base::hash_combine(variant, name_.fixed_hash());
}

std::ostream& operator<<(std::ostream& out, const AssetSourceId& id) { return out << id.to_string(); }

}  // namespace kelvra_asset
