// Parses arbitrary bytes as an asset path. Whatever parses must display as the same text (with
// ill-formed UTF-8 replaced), parse back to an equal path, stay equal under owned copies and
// separator changes, and resolve as a reference against a few base paths into owned, normalised
// paths. What does not parse must fail the same way through every entry point, never panic.
#include "kelvra_asset/path.hpp"
#include "kelvra_asset/path_form.hpp"

#include <platform/base/utf8.hpp>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using kelvra_asset::AssetPath;
using kelvra_asset::AssetSourceId;
using kelvra_asset::CowText;

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "asset path invariant broken at line %d\n", line);
  std::abort();
}
#define check(condition) check_at((condition), __LINE__)

// A normalised path: an optional root, then ".." components only where nothing can be removed,
// then names; no '.', no empty component, no trailing separator.
void check_normalised(std::string_view path) {
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    pos = 1;
    check(path.size() == 1 || path[1] != '/');
  }
  bool seen_name = false;
  while (pos < path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, end - pos);
    check(!part.empty() && part != ".");
    if (part == "..") {
      check(!seen_name);
    } else {
      seen_name = true;
    }
    pos = end + 1;
    check(end == path.size() || pos < path.size());
  }
}

// The grammar read the slow way, byte by byte with a detector for "://" (a ':' arms it, a '/'
// advances it, a second '/' completes it, anything else disarms it), to compare the parser with.
kelvra_asset::ParsedAssetPath reference_parse(std::string_view text,
                                              std::optional<kelvra_asset::ParseAssetPathError>& error) {
  using kelvra_asset::ParseAssetPathError;
  constexpr std::size_t NONE = std::string_view::npos;
  for (const char c : text) {
    if (c == '\0') {
      error = ParseAssetPathError::NulByte;
      return {};
    }
  }
  int armed = 0;
  std::size_t colon = 0, first = NONE, last = NONE, hash = NONE;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      armed = 1;
      colon = i;
    } else if (c == '/' && armed == 1) {
      armed = 2;
    } else if (c == '/' && armed == 2) {
      armed = 0;
      if (first == NONE && hash != NONE) {
        error = ParseAssetPathError::InvalidSourceSyntax;
        return {};
      }
      if (first == NONE) first = colon;
      last = colon;
    } else {
      armed = 0;
      if (c == '#') hash = i;
    }
  }
  if (hash != NONE && last != NONE && last >= hash + 1) {
    error = ParseAssetPathError::InvalidLabelSyntax;
  } else if (first == 0) {
    error = ParseAssetPathError::MissingSource;
  } else if (hash != NONE && hash + 1 == text.size()) {
    error = ParseAssetPathError::MissingLabel;
  }
  kelvra_asset::ParsedAssetPath out;
  const std::size_t begin = first == NONE ? 0 : first + 3;
  if (first != NONE) out.source = text.substr(0, first);
  out.path = text.substr(begin, (hash == NONE ? text.size() : hash) - begin);
  if (hash != NONE) out.label = text.substr(hash + 1);
  return out;
}

bool climbs_or_is_absolute(std::string_view normalised) {
  return (!normalised.empty() && normalised[0] == '/') || normalised == ".." || normalised.starts_with("../");
}

void check_resolved(const AssetPath& base, std::string_view reference, const AssetPath& resolved) {
  check(resolved.is_owned());
  if (!reference.empty() && reference[0] == '#') {
    check(resolved.source() == base.source());
    check(resolved.path() == base.path());
    check(resolved.label() == reference.substr(1));
    return;
  }
  check_normalised(resolved.path());
  check(resolved.is_unapproved() == climbs_or_is_absolute(resolved.path()));
  const auto pieces = AssetPath::parse_internal(reference);
  check(pieces.has_value());
  check(resolved.label() == pieces->label);
  if (pieces->source) {
    check(resolved.source().name() == pieces->source);
  } else {
    check(resolved.source() == base.source());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = platform::base::is_utf8(text);
  const AssetPath bases[] = {AssetPath::parse_static("models/tree.gltf#Mesh0"),
                             AssetPath::parse_static("other://a/b/"), AssetPath(),
                             AssetPath::parse_static("/abs/x.gltf")};

  const auto parsed = AssetPath::try_parse(text);
  const auto pieces = AssetPath::parse_internal(text);
  check(parsed.has_value() == pieces.has_value());
  std::optional<kelvra_asset::ParseAssetPathError> expected_error;
  const kelvra_asset::ParsedAssetPath expected = reference_parse(text, expected_error);
  check(pieces.has_value() == !expected_error.has_value());
  if (pieces) {
    check(pieces->source == expected.source && pieces->path == expected.path &&
          pieces->label == expected.label);
  } else {
    check(pieces.error() == *expected_error);
  }
  if (!parsed) {
    check(pieces.error() == parsed.error());
    for (const AssetPath& base : bases) {
      const auto resolved = base.resolve_embed(text);
      if (!text.empty() && text[0] == '#' && parsed.error() != kelvra_asset::ParseAssetPathError::NulByte) {
        check(resolved.has_value());
        check_resolved(base, text, *resolved);
      } else {
        check(!resolved.has_value() && resolved.error() == parsed.error());
      }
    }
    return 0;
  }
  const AssetPath& path = *parsed;

  // Display and parse again.
  const std::string shown = path.to_string();
  check(platform::base::is_utf8(shown));
  if (utf8) check(shown == text);
  const auto reparsed = AssetPath::try_parse(shown);
  check(reparsed.has_value());
  check(reparsed->to_string() == shown);
  if (utf8) {
    check(*reparsed == path);
    check(reparsed->fixed_hash() == path.fixed_hash());
    check(AssetPath::from_string(text) == path);
    // The serialised form reads back as an equal, owned path.
    const auto written = platform::ron::to_text(path);
    check(written.has_value());
    const auto read = platform::ron::from_text<AssetPath>(*written);
    check(read.has_value() && *read == path && read->is_owned());
  }

  // Owned copies are equal and hash alike.
  const AssetPath owned = path.clone_owned();
  check(owned.is_owned() && owned == path && owned.fixed_hash() == path.fixed_hash());
  const AssetPath moved = AssetPath(path).into_owned();
  check(moved.is_owned() && moved == path);

  // Doubled separators, and a trailing one after a non-empty path, change nothing.
  std::string doubled;
  for (const char c : path.path()) {
    doubled += c;
    if (c == '/') doubled += '/';
  }
  const AssetPath spaced(path.source(), CowText::borrowed(doubled), path.label_text());
  check(spaced == path && spaced.fixed_hash() == path.fixed_hash());
  if (!path.path().empty()) {
    const std::string trailing = std::string(path.path()) + "/";
    const AssetPath ended(path.source(), CowText::borrowed(trailing), path.label_text());
    check(ended == path && ended.fixed_hash() == path.fixed_hash());
  }
  check(!(path.without_label() == path) || !path.has_label());

  // The file-name rules.
  if (const auto extension = path.get_full_extension()) {
    check(extension->find('?') == std::string::npos && extension->find('/') == std::string::npos);
    check(path.path().find('.') != std::string_view::npos);
  }
  const std::string meta = kelvra_asset::get_meta_path(path.path());
  check(meta == path.path() || meta.ends_with(".meta"));
  (void)path.is_unapproved();

  // The text as a reference inside the bases, and fixed references inside the path.
  for (const AssetPath& base : bases) {
    const auto resolved = base.resolve_embed(text);
    check(resolved.has_value());
    check_resolved(base, text, *resolved);
    // Normalising twice changes nothing.
    if (text.starts_with('#')) continue;
    const std::string_view normal = resolved->path();
    const auto normal_pieces = AssetPath::parse_internal(normal);
    if (normal_pieces && !normal_pieces->source && !normal_pieces->label && !normal.starts_with('/')) {
      const auto again = AssetPath().resolve_embed(normal);
      check(again.has_value() && again->path() == normal);
    }
  }
  for (const std::string_view reference : {"../x.png", "#L", "s://y/./z", "/r", "a/../../b#c"}) {
    const auto resolved = path.resolve_embed(reference);
    check(resolved.has_value());
    check_resolved(path, reference, *resolved);
  }
  (void)AssetSourceId(path.source()).into_owned().to_string();
  return 0;
}
