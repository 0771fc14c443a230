#pragma once

// A fresh folder under the system's temporary folder for one test, removed with everything in it
// at the end (owner permissions are restored first, so a test may take them away).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace platform::testing {

class TempFolder {
 public:
  // `prefix` names the folder, as in "kelvra-image-loader".
  explicit TempFolder(std::string_view prefix = "kestry-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }

  // Empty when the folder could not be made.
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(std::string_view relative) const {
    return (std::filesystem::path(path_) / relative).string();
  }

  // Writes a file at `relative`, making the folders on the way.
  void write(std::string_view relative, std::span<const std::uint8_t> bytes) const {
    const std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void write(std::string_view relative, std::string_view text) const {
    write(relative, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

 private:
  std::string path_;
};

}  // namespace platform::testing
