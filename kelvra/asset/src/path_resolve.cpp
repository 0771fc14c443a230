/*
 * Resolves a reference against an asset path and answers questions about a path's form: whether it
 * leaves its root, its full extension, and its meta path. All of this works on the components of
 * the path, so repeated and trailing '/' make no difference except where resolve_embed tests for a
 * trailing one.
 */
#include "kelvra_asset/path.hpp"

#include "path_components.hpp"

#include <platform/base/small_vector.hpp>
#include <platform/base/utf8.hpp>

namespace kelvra_asset {

using platform::base::Expected;
using platform::base::Unexpected;

namespace {

using path_detail::Component;
using path_detail::ComponentKind;
using path_detail::Components;

// Paths rarely have more components than this; longer ones spill to the heap.
using ResolvedComponents = platform::base::SmallVector<Component, 16>;

// Adds one component to a normalised path: '.' is dropped; ".." removes a preceding name and
// otherwise stays (after nothing, a root, or a ".." that stayed); anything else is appended.
void push_normalised_component(ResolvedComponents& out, const Component& component) {
  switch (component.kind) {
    case ComponentKind::CurDir:
      return;
    case ComponentKind::ParentDir:
      if (!out.empty() && out.back().kind == ComponentKind::Name) {
        out.pop_back();
      } else {
        out.push_back(component);
      }
      return;
    case ComponentKind::Root:
    case ComponentKind::Name:
      out.push_back(component);
      return;
  }
}

std::string join_normalised_components(const ResolvedComponents& components) {
  std::string out;
  bool need_separator = false;
  for (const Component& component : components) {
    if (component.kind == ComponentKind::Root) {
      out += '/';
      // The root has already written its '/', so root, `a`, `b` joins to `/a/b`.
      need_separator = false;
      continue;
    }
    if (need_separator) out += '/';
    out += component.text;
    need_separator = true;
  }
  return out;
}

}  // namespace

// From `dir/a.txt`, the reference `../b` resolves to `b`: the folder is `dir`, ".." removes it,
// and `b` is added. From `dir/`, the reference `b` gives `dir/b`.
Expected<AssetPath, ParseAssetPathError> AssetPath::resolve_embed(std::string_view reference) const {
  // A reference that starts with '#' keeps source and path and replaces only the label. It
  // bypasses parse_internal, hence the separate NUL check; the rest is taken whole, so `#a#b`
  // gives the label `a#b`.
  if (!reference.empty() && reference.front() == '#') {
    if (reference.find('\0') != std::string_view::npos) return Unexpected(ParseAssetPathError::NulByte);
    return clone_owned().with_label(reference.substr(1));
  }

  auto parsed = parse_internal(reference);
  if (!parsed) return Unexpected(parsed.error());

  ResolvedComponents normalised;
  Component component{};
  Components referenced(parsed->path);
  bool absolute = false;
  bool has_first = referenced.next(component);
  // The root is consumed and not pushed, so `/x` resolves to `x`, without this path's folder.
  if (has_first && component.kind == ComponentKind::Root) {
    absolute = true;
    has_first = referenced.next(component);
  }
  // A reference with its own source does not use this path's folder either.
  if (!absolute && !parsed->source) {
    // The folder of this path: its path without the last component, unless the text ends with
    // '/'. A root is never removed.
    ResolvedComponents folder;
    Components base(path_.view());
    Component part{};
    while (base.next(part)) folder.push_back(part);
    const bool ends_with_separator = !path_.empty() && path_.view().back() == '/';
    if (!ends_with_separator && !folder.empty() && folder.back().kind != ComponentKind::Root)
      folder.pop_back();
    for (const Component& part_of_folder : folder) push_normalised_component(normalised, part_of_folder);
  }
  if (has_first) {
    do {
      push_normalised_component(normalised, component);
    } while (referenced.next(component));
  }
  // The components are only views into `reference` and this path; joining them copies their bytes
  // out.
  const std::string new_path = join_normalised_components(normalised);

  const std::string_view source_piece = parsed->source.value_or(std::string_view());
  const std::string_view label_piece = parsed->label.value_or(std::string_view());
  const CowText owner = CowText::shared_joined({source_piece, new_path, label_piece});
  const std::string_view bytes = owner.view();
  // Without a source in the reference this path's source is kept, cloned as owned so that the
  // result borrows nothing.
  AssetSourceId source =
      parsed->source ? AssetSourceId::Name(CowText::shared_part(owner, bytes.substr(0, source_piece.size())))
                     : source_.clone_owned();
  std::optional<CowText> label;
  if (parsed->label) label = CowText::shared_part(owner, bytes.substr(source_piece.size() + new_path.size()));
  return AssetPath(std::move(source),
                   CowText::shared_part(owner, bytes.substr(source_piece.size(), new_path.size())),
                   std::move(label));
}

// `depth` counts the names not yet cancelled by "..". A root, or a ".." at depth 0, gives true:
// `a/../b` passes, while `a/../../b` goes 1, 0 and then fails.
bool AssetPath::is_unapproved() const noexcept {
  Components components(path_.view());
  Component component{};
  std::size_t depth = 0;
  while (components.next(component)) {
    switch (component.kind) {
      case ComponentKind::Root:
        return true;
      case ComponentKind::CurDir:
        break;
      case ComponentKind::Name:
        ++depth;
        break;
      case ComponentKind::ParentDir:
        if (depth == 0) return true;
        --depth;
        break;
    }
  }
  return false;
}

// Takes everything after the first dot of the last name, up to a '?': `a.tar.gz?x` gives `tar.gz`.
// A name ending in its only dot gives an empty string, not none.
std::optional<std::string> AssetPath::get_full_extension() const {
  Component file_name{};
  if (!path_detail::last_component(path_.view(), file_name) || file_name.kind != ComponentKind::Name) {
    return std::nullopt;
  }
  if (!platform::base::is_utf8(file_name.text)) return std::nullopt;
  const std::size_t dot = file_name.text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view extension = file_name.text.substr(dot + 1);
  const std::size_t query = extension.find('?');
  if (query != std::string_view::npos) extension = extension.substr(0, query);
  return std::string(extension);
}

std::string get_meta_path(std::string_view path) {
  Component file_name{};
  if (!path_detail::last_component(path, file_name) || file_name.kind != ComponentKind::Name) {
    // With no name at the end, as for an empty path, `/` or `..`, the text comes back unchanged.
    return std::string(path);
  }
  // The name is a view into `path`, so the pointer difference is its offset. Cutting at its end
  // drops what follows: `a/b.png/` becomes `a/b.png.meta`.
  const std::size_t end =
      static_cast<std::size_t>(file_name.text.data() - path.data()) + file_name.text.size();
  std::string out(path.substr(0, end));
  out += ".meta";
  return out;
}

}  // namespace kelvra_asset
