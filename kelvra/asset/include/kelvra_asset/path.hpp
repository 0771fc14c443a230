#pragma once

#include "kelvra_asset/cow_text.hpp"
#include "kelvra_asset/source_id.hpp"

#include <fmt/core.h>
#include <platform/base/expected.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_asset {

// Why a text is not an asset path. The display form is the message (to_string), the debug form
// the variant name (debug_text).
enum class ParseAssetPathError : std::uint8_t {
  // A '#' comes before the first "://".
  InvalidSourceSyntax = 0,
  // The last "://" lies inside the label.
  InvalidLabelSyntax = 1,
  // The text begins with "://".
  MissingSource = 2,
  // The text ends with '#'.
  MissingLabel = 3,
  // The text holds a NUL byte, which no file name holds: the operating system would read the path
  // only up to it, another file.
  NulByte = 4,
};

[[nodiscard]] std::string_view to_string(ParseAssetPathError error) noexcept;
[[nodiscard]] std::string_view debug_text(ParseAssetPathError error) noexcept;
std::ostream& operator<<(std::ostream& out, ParseAssetPathError error);

// The three pieces of a path's text form, each a slice of the parsed text.
struct ParsedAssetPath {
  std::optional<std::string_view> source;
  std::string_view path;
  std::optional<std::string_view> label;
};

// The address of one asset: the source it comes from, the '/'-separated file path inside that
// source (may be empty), and optionally the label of one sub-asset of the file.
//
// Text form: an optional source name followed by "://", the path, then optionally '#' and the
// label ("models/tree.gltf", "embedded://shaders/a.wgsl", "scene.gltf#Mesh0"). The display form,
// the debug form and the serialised form are all this text.
//
// A path is an immutable value and cheap to copy: each of its texts is static, borrowed or shared
// (see CowText), and a copy copies no bytes. A path with no borrowed text is owned; owned paths
// are what handles, maps, load tasks, events and errors keep, and may cross threads.
//
// Equality: same source, same label, and path parts with the same components: repeated
// separators, a trailing separator and '.' components after the first one make no difference
// ("models//tree.gltf" equals "models/tree.gltf"), a leading '.' does ("./a" is not "a"). The hash
// agrees with equality.
class AssetPath {
 public:
  // The default source, the empty path, no label.
  AssetPath() noexcept = default;
  // A path from its parts, as given (no parsing: "://" or '#' in `path` stay part of the path).
  explicit AssetPath(AssetSourceId source, CowText path, std::optional<CowText> label = std::nullopt) noexcept
      : source_(std::move(source)), path_(std::move(path)), label_(std::move(label)) {}

  // Parses a text known to be well formed; the parts borrow from `text`, which must outlive the
  // path. Malformed text is a broken invariant: panics with "called `Result::unwrap()` on an
  // `Err` value: " and the error's variant name. Outside input goes through parse_internal or
  // try_parse.
  [[nodiscard]] static AssetPath parse(std::string_view text);
  // As parse, for text that lives for the whole run (a literal): the parts are static, so the
  // path is owned and copies of it never copy bytes.
  [[nodiscard]] static AssetPath parse_static(std::string_view text);
  // The pieces of the text form, or why it is not one. One pass, no allocation, never panics. A
  // NUL byte anywhere in the text is refused before any other check (NulByte).
  [[nodiscard]] static platform::base::Expected<ParsedAssetPath, ParseAssetPathError> parse_internal(
      std::string_view text) noexcept;
  // As parse, with malformed text answered as an error; the parts borrow from `text`.
  [[nodiscard]] static platform::base::Expected<AssetPath, ParseAssetPathError> try_parse(
      std::string_view text) noexcept;
  // Parses `text` into an owned path (one shared copy holds all three parts). For text that
  // parses: anything else panics as parse does.
  [[nodiscard]] static AssetPath from_string(std::string_view text);
  // The default source, the whole buffer as the path (one shared copy), no label. No parsing:
  // "://" and '#' stay part of the path.
  [[nodiscard]] static AssetPath from_path_buffer(std::string_view buffer);

  [[nodiscard]] const AssetSourceId& source() const noexcept { return source_; }
  [[nodiscard]] std::string_view path() const noexcept { return path_.view(); }
  [[nodiscard]] const CowText& path_text() const noexcept { return path_; }
  [[nodiscard]] bool has_label() const noexcept { return label_.has_value(); }
  [[nodiscard]] std::optional<std::string_view> label() const noexcept {
    if (!label_) return std::nullopt;
    return label_->view();
  }
  [[nodiscard]] const std::optional<CowText>& label_text() const noexcept { return label_; }

  // Whether no part is borrowed.
  [[nodiscard]] bool is_owned() const noexcept;

  // The same path with no borrowed part: borrowed parts are copied into new shared texts; static
  // and shared parts stay as they are.
  [[nodiscard]] AssetPath into_owned() &&;
  // An owned copy that leaves this path as it is: shared parts are shared (count plus one),
  // static parts referred to again, borrowed parts copied.
  [[nodiscard]] AssetPath clone_owned() const;
  // The same source and path, in the forms they had, with a shared copy of `label` as label.
  [[nodiscard]] AssetPath with_label(std::string_view label) &&;
  [[nodiscard]] AssetPath with_label(std::string_view label) const&;
  // The same source and path without label.
  [[nodiscard]] AssetPath without_label() &&;
  [[nodiscard]] AssetPath without_label() const&;
  // The same path and label with another source.
  [[nodiscard]] AssetPath with_source(AssetSourceId source) &&;

  // Resolves a reference found inside the asset at this path (a texture file named by a glTF
  // file) against this path, into an owned path:
  // - "#Label" gives this path with that label (an empty one for a lone '#');
  // - "pack://x" names its own source and is taken from that source's root;
  // - "/x" is taken from the root of this path's source;
  // - anything else is taken relative to this path's folder (its path without the last
  //   component, unless the path ends with '/').
  // The result's path is normalised ('.' dropped, "name/.." removed, '..' kept where it climbs
  // out); this path's label is never carried over. A malformed reference is returned as the
  // parse error; a NUL byte anywhere in the reference (a label one too) is refused as NulByte.
  [[nodiscard]] platform::base::Expected<AssetPath, ParseAssetPathError> resolve_embed(
      std::string_view reference) const;

  // Whether the path part is absolute or climbs above the root of its source with "..".
  [[nodiscard]] bool is_unapproved() const noexcept;

  // The text after the first '.' of the file name (the last component of the path part), cut
  // before the first '?': "a/b.tile.glb" gives "tile.glb", ".hidden" gives "hidden",
  // "bark.png?v=2" gives "png", "a/b." an empty text. None without a file name (empty path, a
  // lone root, a path ending in ".."), without a '.', or when the name is not UTF-8.
  [[nodiscard]] std::optional<std::string> get_full_extension() const;

  // The text form: "source://" for a named source, the path, "#label" when there is a label.
  // Bytes that are not UTF-8 are shown as U+FFFD. Parsing the display of a parsed path gives an
  // equal path; a path whose parts hold '#' or "://" may parse back differently.
  [[nodiscard]] std::string to_string() const;
  // Appends the text form to `out`.
  void append_to(std::string& out) const;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const AssetPath& a, const AssetPath& b) noexcept;

 private:
  AssetSourceId source_;
  CowText path_;
  std::optional<CowText> label_;
};

std::ostream& operator<<(std::ostream& out, const AssetPath& path);

// The path of the ".meta" file of the asset file at `path`: the file name with ".meta" appended
// ("textures/wall.png" gives "textures/wall.png.meta", "data/noext" gives "data/noext.meta"). A
// path without a file name (empty, a lone root, ending in "..") is returned unchanged.
[[nodiscard]] std::string get_meta_path(std::string_view path);

}  // namespace kelvra_asset

template <>
struct std::hash<kelvra_asset::AssetPath> {
  std::size_t operator()(const kelvra_asset::AssetPath& path) const noexcept {
    return static_cast<std::size_t>(path.fixed_hash());
  }
};

// "{}" and "{:?}" both write the text form.
template <>
struct fmt::formatter<kelvra_asset::AssetPath> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') ++it;
    return it;
  }
  auto format(const kelvra_asset::AssetPath& path, fmt::format_context& ctx) const {
    const std::string text = path.to_string();
    auto out = ctx.out();
    for (char c : text) *out++ = c;
    return out;
  }
};

// "{}" writes the message, "{:?}" the variant name.
template <>
struct fmt::formatter<kelvra_asset::ParseAssetPathError> {
  bool debug = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    return it;
  }
  auto format(kelvra_asset::ParseAssetPathError error, fmt::format_context& ctx) const {
    const std::string_view text = debug ? kelvra_asset::debug_text(error) : kelvra_asset::to_string(error);
    auto out = ctx.out();
    for (char c : text) *out++ = c;
    return out;
  }
};
