#pragma once

#include <cstddef>
#include <string_view>

// The components of an asset path's path part, as the platform reads a file-system path: a
// leading run of '/' is one root component; a '.' that begins a relative path is a component;
// every later '.' and every empty component (repeated or trailing '/') is skipped; ".." is a
// parent component; anything else is a name.
namespace kelvra_asset::path_detail {

enum class ComponentKind : unsigned char { Root, CurDir, ParentDir, Name };

struct Component {
  ComponentKind kind;
  // The component's bytes inside the path (the whole leading run of '/' for the root).
  std::string_view text;

  friend bool operator==(const Component& a, const Component& b) noexcept {
    if (a.kind != b.kind) return false;
    return a.kind != ComponentKind::Name || a.text == b.text;
  }
};

class Components {
 public:
  explicit Components(std::string_view path) noexcept : path_(path) {}

  // Sets `out` to the next component; false at the end.
  bool next(Component& out) noexcept {
    const std::size_t size = path_.size();
    if (at_start_) {
      at_start_ = false;
      if (size > 0 && path_[0] == '/') {
        while (pos_ < size && path_[pos_] == '/') ++pos_;
        out = {ComponentKind::Root, path_.substr(0, pos_)};
        return true;
      }
      if (size > 0 && path_[0] == '.' && (size == 1 || path_[1] == '/')) {
        pos_ = 1;
        out = {ComponentKind::CurDir, path_.substr(0, 1)};
        return true;
      }
    }
    while (pos_ < size) {
      while (pos_ < size && path_[pos_] == '/') ++pos_;
      const std::size_t begin = pos_;
      while (pos_ < size && path_[pos_] != '/') ++pos_;
      const std::string_view part = path_.substr(begin, pos_ - begin);
      if (part.empty() || part == ".") continue;
      out = {part == ".." ? ComponentKind::ParentDir : ComponentKind::Name, part};
      return true;
    }
    return false;
  }

 private:
  std::string_view path_;
  std::size_t pos_ = 0;
  bool at_start_ = true;
};

// The last component, if any.
inline bool last_component(std::string_view path, Component& out) noexcept {
  Components components(path);
  Component component{};
  bool any = false;
  while (components.next(component)) {
    out = component;
    any = true;
  }
  return any;
}

}  // namespace kelvra_asset::path_detail
