/*
 * Renders shader def values as text and reduces a set of defs to a key that can be compared and
 * hashed. Both debug_form and ModuleKey::from_members sort by name, so their results do not depend
 * on the order in which the defs or names arrive. fixed_hash relies on that order, since it folds
 * the pairs in sequence.
 */
#include "shadeloom/compose/shader_defs.hpp"

#include <algorithm>

namespace shadeloom::compose {

std::string ShaderDefValue::value_as_string() const {
  switch (kind_) {
    case Kind::Bool:
      return as_bool() ? "true" : "false";
    case Kind::Int:
      return std::to_string(as_int());
    case Kind::UInt:
      return std::to_string(as_uint());
  }
  return {};
}

std::string_view kind_name(ShaderDefValue::Kind kind) noexcept {
  switch (kind) {
    case ShaderDefValue::Kind::Bool:
      return "bool";
    case ShaderDefValue::Kind::Int:
      return "int";
    case ShaderDefValue::Kind::UInt:
      return "uint";
  }
  return {};
}

std::string debug_form(const ShaderDefs& defs) {
  // The names are views of the keys in defs, so sorting copies no strings; the views are used only
  // within this call.
  std::vector<std::pair<std::string_view, ShaderDefValue>> sorted(defs.begin(), defs.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{";
  for (const auto& [name, value] : sorted) {
    // A size above 1 means an entry already follows the brace, giving for example "{A: Bool(true),
    // N: Int(-3)}".
    if (out.size() > 1) out += ", ";
    const char* kind = value.kind() == ShaderDefValue::Kind::Bool  ? "Bool"
                       : value.kind() == ShaderDefValue::Kind::Int ? "Int"
                                                                   : "UInt";
    out.append(name).append(": ").append(kind).append("(").append(value.value_as_string()).append(")");
  }
  out += "}";
  return out;
}

ModuleKey ModuleKey::from_members(const ShaderDefs& defs, const std::vector<std::string>& names) {
  ModuleKey key;
  for (const std::string& name : names) {
    // A listed name without a def is left out, so "not defined" gives a different key from any
    // defined value, Bool false included.
    if (const auto found = defs.find(name); found != defs.end()) key.pairs_.emplace_back(name, found->second);
  }
  const auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(key.pairs_.begin(), key.pairs_.end(), by_name);
  // A name listed twice would otherwise give a key that equals no key made from the list without
  // the repeat.
  const auto same_name = [](const auto& a, const auto& b) { return a.first == b.first; };
  // std::unique drops only neighbouring repeats, so the sort must come first: B, A, B becomes A,
  // B, B and then A, B.
  key.pairs_.erase(std::unique(key.pairs_.begin(), key.pairs_.end(), same_name), key.pairs_.end());
  return key;
}

std::uint64_t ModuleKey::fixed_hash() const noexcept {
  std::uint64_t state = platform::base::hash_u64(pairs_.size());
  for (const auto& [name, value] : pairs_) {
    state = platform::base::hash_combine(state, platform::base::hash_bytes(name));
    state = platform::base::hash_combine(state, value.fixed_hash());
  }
  return state;
}

}  // namespace shadeloom::compose
