#pragma once

// Warnings that many parts of one file can give alike (module kelvra_gltf::loader), said once each.
// A file of 20,000 textures on one broken picture gives one line, not 20,000:
//
//   RepeatedWarnings warnings("kelvra_gltf::loader", "textures");
//   warnings.add(error.to_string(), fmt::format("Error loading glTF texture: {}", error.to_string()));
//   ...
//   warnings.flush();  // "Error loading glTF texture: ... (20000 textures in all)"
//
// Each distinct key is logged once, in the order it was first added, as the line first given with
// it; when more than one part gave it, the line ends with " ({n} {parts} in all)". A warning given
// by one part reads as it would have alone.

#include <platform/base/hash.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader {

class RepeatedWarnings {
 public:
  // `target` is the log target, `parts` the plural of what gives the warnings ("textures").
  RepeatedWarnings(std::string_view target, std::string_view parts) : target_(target), parts_(parts) {}
  RepeatedWarnings(const RepeatedWarnings&) = delete;
  RepeatedWarnings& operator=(const RepeatedWarnings&) = delete;
  // Says what was not said yet.
  ~RepeatedWarnings() { flush(); }

  // One part's warning: `key` tells warnings alike apart, `line` is what is logged for the first.
  void add(std::string key, std::string line);
  // Logs every warning added since the last flush, once each, and forgets them.
  void flush();

 private:
  struct Said {
    std::string line;
    std::size_t parts = 0;
  };
  std::string_view target_;
  std::string_view parts_;
  std::vector<Said> said_;
  platform::base::HashMap<std::string, std::size_t> by_key_;
};

}  // namespace kelvra_gltf::loader
