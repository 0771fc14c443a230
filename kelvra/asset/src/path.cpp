#include "kelvra_asset/path.hpp"

#include "path_components.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/base/utf8.hpp>

#include <ostream>

namespace kelvra_asset {

using platform::base::Expected;
using platform::base::Unexpected;

std::string_view to_string(ParseAssetPathError error) noexcept {
  switch (error) {
    case ParseAssetPathError::InvalidSourceSyntax:
      return "Asset source must not contain a `#` character";
    case ParseAssetPathError::InvalidLabelSyntax:
      return "Asset label must not contain a `://` substring";
    case ParseAssetPathError::MissingSource:
      return "Asset source must be at least one character. Either specify the source before the '://' or "
             "remove "
             "the `://`";
    case ParseAssetPathError::MissingLabel:
      return "Asset label must be at least one character. Either specify the label after the '#' or remove "
             "the "
             "'#'";
    case ParseAssetPathError::NulByte:
      return "Asset path must not contain a NUL byte";
  }
  // Reached only by a value that is none of the cases above, for example one made by a cast.
  return "unknown asset path error";
}

std::string_view debug_text(ParseAssetPathError error) noexcept {
  switch (error) {
    case ParseAssetPathError::InvalidSourceSyntax:
      return "InvalidSourceSyntax";
    case ParseAssetPathError::InvalidLabelSyntax:
      return "InvalidLabelSyntax";
    case ParseAssetPathError::MissingSource:
      return "MissingSource";
    case ParseAssetPathError::MissingLabel:
      return "MissingLabel";
    case ParseAssetPathError::NulByte:
      return "NulByte";
  }
  return "ParseAssetPathError(?)";
}

std::ostream& operator<<(std::ostream& out, ParseAssetPathError error) { return out << debug_text(error); }

namespace {

constexpr std::size_t NO_ASSET_PATH_POSITION = std::string_view::npos;

// Puts the short name from debug_text in the message, not the sentence from to_string.
[[noreturn]] void panic_on_malformed_asset_path(ParseAssetPathError error) {
  platform::base::panic(std::string("called `Result::unwrap()` on an `Err` value: ") +
                        std::string(debug_text(error)));
}

// Appends `text`, with every ill-formed UTF-8 sequence replaced by U+FFFD.
void append_asset_text_lossy(std::string& out, std::string_view text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    // Copies a whole run of ASCII with one append, so the UTF-8 reader is called only at a byte of
    // 0x80 or above, never at the end of the text.
    std::size_t ascii_end = i;
    while (ascii_end < size && static_cast<unsigned char>(text[ascii_end]) < 0x80) ++ascii_end;
    out.append(text.data() + i, ascii_end - i);
    if (ascii_end == size) return;
    const platform::base::Utf8Sequence sequence = platform::base::read_utf8_sequence(text, ascii_end);
    if (sequence.whole) {
      out.append(text.data() + ascii_end, sequence.taken);
    } else {
      out += "\xEF\xBF\xBD";
    }
    // Moves on by what the reader took in both cases, so one U+FFFD replaces all of those bytes.
    // The loop relies on `taken` being at least 1.
    i = ascii_end + sequence.taken;
  }
}

// `make` decides how each piece holds its text: borrowed, static or part of a shared copy. The
// pieces are views into the parsed text, so that text must still be alive here. A missing label
// stays empty, while the path is made even when it has no characters.
template <class MakeText>
AssetPath asset_path_from_pieces(const ParsedAssetPath& pieces, MakeText make) {
  AssetSourceId source = pieces.source ? AssetSourceId::Name(make(*pieces.source)) : AssetSourceId::Default();
  std::optional<CowText> label;
  if (pieces.label) label = make(*pieces.label);
  return AssetPath(std::move(source), make(pieces.path), std::move(label));
}

}  // namespace

// One pass from left to right. Only ':', '#' and the NUL byte need a look: a ':' followed by "//"
// completes a "://" (which cannot overlap another); the first one separates the source, and every
// '#' moves the label separator. A NUL byte refuses the text before any other rule, so the one
// rule found inside the pass (a '#' before the source separator) first looks for a NUL byte in
// the rest of the text.
Expected<ParsedAssetPath, ParseAssetPathError> AssetPath::parse_internal(std::string_view text) noexcept {
  std::size_t source_separator = NO_ASSET_PATH_POSITION;
  std::size_t last_separator = NO_ASSET_PATH_POSITION;
  std::size_t hash = NO_ASSET_PATH_POSITION;
  const std::size_t size = text.size();
  const char* const bytes = text.data();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    // Letters, '_' and every byte past ASCII sort above ':' and are never looked at.
    if (static_cast<unsigned char>(c) > ':') continue;
    if (c == '#') {
      // The last '#' wins: `a#b#c` gives the path `a#b` and the label `c`.
      hash = i;
    } else if (c == ':' && i + 2 < size && bytes[i + 1] == '/' && bytes[i + 2] == '/') {
      if (source_separator == NO_ASSET_PATH_POSITION) {
        if (hash != NO_ASSET_PATH_POSITION) {
          // The loop has already passed every byte before `i` without a NUL, and the next three
          // are "://", so the search can begin behind them.
          if (text.find('\0', i + 3) != std::string_view::npos)
            return Unexpected(ParseAssetPathError::NulByte);
          return Unexpected(ParseAssetPathError::InvalidSourceSyntax);
        }
        source_separator = i;
      }
      last_separator = i;
      // Together with the loop's own increment this steps over all three bytes of "://".
      i += 2;
    } else if (c == '\0') {
      return Unexpected(ParseAssetPathError::NulByte);
    }
  }
  if (hash != NO_ASSET_PATH_POSITION && last_separator != NO_ASSET_PATH_POSITION && last_separator > hash) {
    return Unexpected(ParseAssetPathError::InvalidLabelSyntax);
  }
  if (source_separator == 0) return Unexpected(ParseAssetPathError::MissingSource);
  if (hash != NO_ASSET_PATH_POSITION && hash + 1 == size)
    return Unexpected(ParseAssetPathError::MissingLabel);

  ParsedAssetPath pieces;
  std::size_t path_begin = 0;
  if (source_separator != NO_ASSET_PATH_POSITION) {
    pieces.source = text.substr(0, source_separator);
    path_begin = source_separator + 3;
  }
  const std::size_t path_end = hash == NO_ASSET_PATH_POSITION ? size : hash;
  pieces.path = text.substr(path_begin, path_end - path_begin);
  if (hash != NO_ASSET_PATH_POSITION) pieces.label = text.substr(hash + 1);
  return pieces;
}

// The result borrows its pieces from `text`, which must outlive it unless into_owned or
// clone_owned is used to detach it.
Expected<AssetPath, ParseAssetPathError> AssetPath::try_parse(std::string_view text) noexcept {
  auto pieces = parse_internal(text);
  if (!pieces) return Unexpected(pieces.error());
  return asset_path_from_pieces(*pieces, [](std::string_view part) { return CowText::borrowed(part); });
}

AssetPath AssetPath::parse(std::string_view text) {
  auto pieces = parse_internal(text);
  if (!pieces) panic_on_malformed_asset_path(pieces.error());
  return asset_path_from_pieces(*pieces, [](std::string_view part) { return CowText::borrowed(part); });
}

// The pieces are marked as static text, which owned_asset_path refers to again instead of copying,
// so `text` must last as long as the program.
AssetPath AssetPath::parse_static(std::string_view text) {
  auto pieces = parse_internal(text);
  if (!pieces) panic_on_malformed_asset_path(pieces.error());
  return asset_path_from_pieces(*pieces, [](std::string_view part) { return CowText::from_static(part); });
}

AssetPath AssetPath::from_string(std::string_view text) {
  auto pieces = parse_internal(text);
  if (!pieces) panic_on_malformed_asset_path(pieces.error());
  // Copies the whole text once; source, path and label then share that one copy.
  const CowText owner = CowText::shared(text);
  const char* base = text.data();
  return asset_path_from_pieces(*pieces, [&](std::string_view part) {
    return CowText::shared_part(
        owner, owner.view().substr(static_cast<std::size_t>(part.data() - base), part.size()));
  });
}

// Nothing is parsed here: '#' and "://" stay ordinary characters of the path, and there is neither
// a source name nor a label.
AssetPath AssetPath::from_path_buffer(std::string_view buffer) {
  return AssetPath(AssetSourceId::Default(), CowText::shared(buffer));
}

// One borrowed part is enough to make this false; a missing label does not count against it.
bool AssetPath::is_owned() const noexcept {
  return !source_.name_text().is_borrowed() && !path_.is_borrowed() && !(label_ && label_->is_borrowed());
}

namespace {

// The owned form of `path`: its borrowed parts copied into one new shared text, the others
// referred to again (a copy of a static or shared text copies no bytes).
template <class Path>
AssetPath owned_asset_path(Path&& path) {
  const CowText* source_name = path.source().is_default() ? nullptr : &path.source().name_text();
  const CowText& text = path.path_text();
  const CowText* label = path.label_text() ? &*path.label_text() : nullptr;
  const bool copy_source = source_name && source_name->is_borrowed();
  const bool copy_path = text.is_borrowed();
  const bool copy_label = label && label->is_borrowed();
  // The only place where `path` is forwarded, moving an rvalue and copying a const reference. It
  // returns at once, so the pointers into `path` taken above stay valid for the code below.
  if (!copy_source && !copy_path && !copy_label) return AssetPath(std::forward<Path>(path));

  // A piece that needs no copy is left empty and takes no room in the joined text, which keeps the
  // offsets below right. With a static source, the path `ab` and the label `c`, the joined text is
  // `abc`, the path starts at 0 and the label at 2.
  const std::string_view source_piece = copy_source ? source_name->view() : std::string_view();
  const std::string_view path_piece = copy_path ? text.view() : std::string_view();
  const std::string_view label_piece = copy_label ? label->view() : std::string_view();
  const CowText owner = CowText::shared_joined({source_piece, path_piece, label_piece});
  const std::string_view bytes = owner.view();

  AssetSourceId source;
  if (copy_source) {
    source = AssetSourceId::Name(CowText::shared_part(owner, bytes.substr(0, source_piece.size())));
  } else if (source_name) {
    source = AssetSourceId::Name(*source_name);
  }
  CowText new_path =
      copy_path ? CowText::shared_part(owner, bytes.substr(source_piece.size(), path_piece.size())) : text;
  std::optional<CowText> new_label;
  if (copy_label) {
    new_label = CowText::shared_part(owner, bytes.substr(source_piece.size() + path_piece.size()));
  } else if (label) {
    new_label = *label;
  }
  return AssetPath(std::move(source), std::move(new_path), std::move(new_label));
}

}  // namespace

AssetPath AssetPath::into_owned() && { return owned_asset_path(std::move(*this)); }

AssetPath AssetPath::clone_owned() const { return owned_asset_path(*this); }

AssetPath AssetPath::with_label(std::string_view label) && {
  // Stored as given, without the parser's checks.
  label_ = CowText::shared(label);
  return std::move(*this);
}

// The temporary copy selects the rvalue overload above, so `*this` is unchanged.
AssetPath AssetPath::with_label(std::string_view label) const& { return AssetPath(*this).with_label(label); }

AssetPath AssetPath::without_label() && {
  label_.reset();
  return std::move(*this);
}

AssetPath AssetPath::without_label() const& { return AssetPath(source_, path_); }

AssetPath AssetPath::with_source(AssetSourceId source) && {
  source_ = std::move(source);
  return std::move(*this);
}

void AssetPath::append_to(std::string& out) const {
  if (!source_.is_default()) {
    append_asset_text_lossy(out, source_.name_text().view());
    out += "://";
  }
  append_asset_text_lossy(out, path_.view());
  if (label_) {
    out += '#';
    append_asset_text_lossy(out, label_->view());
  }
}

std::string AssetPath::to_string() const {
  std::string out;
  // The 4 covers "://" and '#'. It is an estimate: an ill-formed byte can grow to the three bytes
  // of U+FFFD, and the string then reallocates.
  out.reserve(source_.name_text().size() + path_.size() + (label_ ? label_->size() : 0) + 4);
  append_to(out);
  return out;
}

// Hashes components instead of raw text, so `a//b/.` and `a/b` hash alike, as operator== requires.
// Text is mixed in for names only, because Component equality ignores it for the other kinds.
std::uint64_t AssetPath::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  std::uint64_t state = source_.fixed_hash();
  path_detail::Components components(path_.view());
  path_detail::Component component{};
  while (components.next(component)) {
    state = hash_combine(state, static_cast<std::uint64_t>(component.kind));
    if (component.kind == path_detail::ComponentKind::Name) {
      state = hash_combine(state, platform::base::hash_bytes(component.text));
    }
  }
  state = hash_combine(state, label_ ? 1 : 0);
  if (label_) state = hash_combine(state, label_->fixed_hash());
  return state;
}

// Equal text settles the path at once; otherwise the components decide. `a/b/` equals `a/b`, but
// `./a` differs from `a` because a leading '.' is a component.
bool operator==(const AssetPath& a, const AssetPath& b) noexcept {
  if (!(a.source_ == b.source_) || a.label_ != b.label_) return false;
  if (a.path_.view() == b.path_.view()) return true;
  path_detail::Components left(a.path_.view());
  path_detail::Components right(b.path_.view());
  path_detail::Component l{};
  path_detail::Component r{};
  while (true) {
    const bool has_left = left.next(l);
    const bool has_right = right.next(r);
    // One path ended first, as with `a` and `a/b`.
    if (has_left != has_right) return false;
    if (!has_left) return true;
    if (!(l == r)) return false;
  }
}

std::ostream& operator<<(std::ostream& out, const AssetPath& path) { return out << path.to_string(); }

}  // namespace kelvra_asset
