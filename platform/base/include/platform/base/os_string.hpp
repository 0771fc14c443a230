#pragma once

#include <string>
#include <string_view>

namespace platform::base {

// A string in the operating system's encoding: on our platforms any byte
// sequence, not necessarily UTF-8.
class OsString {
 public:
  OsString() = default;
  explicit OsString(std::string bytes) : bytes_(std::move(bytes)) {}
  explicit OsString(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] std::string_view bytes() const { return bytes_; }
  [[nodiscard]] std::string& bytes_mut() { return bytes_; }

  friend bool operator==(const OsString&, const OsString&) = default;

 private:
  std::string bytes_;
};

}  // namespace platform::base
