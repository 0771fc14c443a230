#pragma once

// Warnings that come again and again, said once each with their count. A file of 20,000 textures on
// one broken picture gives one line, not 20,000; a window that fails to get its texture every frame
// gives one line when it starts and one with the count when it ends, not one per frame:
//
//   RepeatedWarnings warnings("kelvra_gltf::loader", "textures");
//   warnings.add(error.to_string(), fmt::format("Error loading glTF texture: {}", error.to_string()));
//   ...
//   warnings.flush();  // "Error loading glTF texture: ... (20000 textures in all)"
//
// Each distinct key is said once, in the order it was first added, as the line first given with
// it; when more than one part gave it, the line ends with " ({n} {parts} in all)". A warning given
// by one part reads as it would have alone. With `Say::FirstAtOnce` the first line of a key is said
// when it is added, and the flush says again only the lines that came more than once, with their
// count. Lines are outside text to the log: each is said on one line, escaped.

#include <platform/base/hash.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

class RepeatedWarnings {
 public:
  enum class Say : std::uint8_t {
    // Everything at the flush: the parts of one piece of work, reported when it is done.
    AtFlush,
    // A key's first line when it is added, the count at the flush: warnings that may go on for
    // long, such as one a frame.
    FirstAtOnce,
  };

  // `target` is the log target, `parts` the plural of what gives the warnings ("textures").
  RepeatedWarnings(std::string_view target, std::string_view parts, Say say = Say::AtFlush)
      : target_(target), parts_(parts), say_(say) {}
  RepeatedWarnings(const RepeatedWarnings&) = delete;
  RepeatedWarnings& operator=(const RepeatedWarnings&) = delete;
  // Says what was not said yet.
  ~RepeatedWarnings() { flush(); }

  // One part's warning: `key` tells warnings alike apart, `line` is what is logged for the first.
  void add(std::string key, std::string line);
  // Logs every warning added since the last flush that is still to be said, once each, and forgets
  // them.
  void flush();
  // Whether a warning was added since the last flush.
  [[nodiscard]] bool empty() const noexcept { return said_.empty(); }

 private:
  struct Said {
    std::string line;
    std::size_t parts = 0;
  };
  std::string_view target_;
  std::string_view parts_;
  Say say_;
  std::vector<Said> said_;
  platform::base::HashMap<std::string, std::size_t> by_key_;
};

}  // namespace platform::log
