#pragma once

#include "kelvra_asset/cow_text.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_asset {

// Which asset source a path names: the unnamed default source, or a source with a name (the
// text before "://" in a path's text form). Two ids are equal, and hash alike, when both are
// `Default`, or both are named with the same text, whatever the form the name is held in.
class AssetSourceId {
 public:
  // The default source.
  AssetSourceId() noexcept = default;

  [[nodiscard]] static AssetSourceId Default() noexcept { return {}; }
  [[nodiscard]] static AssetSourceId Name(CowText name) noexcept { return AssetSourceId(std::move(name)); }

  [[nodiscard]] bool is_default() const noexcept { return !named_; }
  // The name of a named source; none for the default one.
  [[nodiscard]] std::optional<std::string_view> name() const noexcept {
    if (!named_) return std::nullopt;
    return name_.view();
  }
  // The held name (the empty static text for the default source).
  [[nodiscard]] const CowText& name_text() const noexcept { return name_; }

  // The same id with nothing borrowed: a borrowed name is copied into a new shared text; a static
  // or shared name is kept as it is.
  [[nodiscard]] AssetSourceId into_owned() && {
    if (!named_) return {};
    return Name(std::move(name_).into_owned());
  }
  // An owned copy that leaves this id as it is (a shared name gains one reference).
  [[nodiscard]] AssetSourceId clone_owned() const {
    if (!named_) return {};
    return Name(name_.clone_owned());
  }

  // Display: "AssetSourceId::Default", or the name alone.
  [[nodiscard]] std::string to_string() const;
  // Debug form: Default, or Name("the name").
  [[nodiscard]] std::string debug_text() const;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const AssetSourceId& a, const AssetSourceId& b) noexcept {
    return a.named_ == b.named_ && a.name_ == b.name_;
  }

 private:
  explicit AssetSourceId(CowText name) noexcept : name_(std::move(name)), named_(true) {}

  CowText name_;
  bool named_ = false;
};

// The display form, for test output and streams.
std::ostream& operator<<(std::ostream& out, const AssetSourceId& id);

}  // namespace kelvra_asset

template <>
struct std::hash<kelvra_asset::AssetSourceId> {
  std::size_t operator()(const kelvra_asset::AssetSourceId& id) const noexcept {
    return static_cast<std::size_t>(id.fixed_hash());
  }
};

// "{}" writes the display form, "{:?}" the debug form.
template <>
struct fmt::formatter<kelvra_asset::AssetSourceId> {
  bool debug = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    return it;
  }
  auto format(const kelvra_asset::AssetSourceId& id, fmt::format_context& ctx) const {
    const std::string text = debug ? id.debug_text() : id.to_string();
    auto out = ctx.out();
    for (char c : text) *out++ = c;
    return out;
  }
};
