#include "platform/gui/fonts.hpp"

#include "platform/gui/system_font.hpp"

#include "platform/fs/read_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform::gui {
namespace {

using platform::base::Unexpected;

// Owns a buffer from the toolkit's allocator until the atlas takes it over.
struct AtlasBytes {
  void* data = nullptr;
  int size = 0;
  AtlasBytes() = default;
  AtlasBytes(const AtlasBytes&) = delete;
  AtlasBytes& operator=(const AtlasBytes&) = delete;
  ~AtlasBytes() {
    if (data != nullptr) ImGui::MemFree(data);
  }
  void* release() {
    void* out = data;
    data = nullptr;
    return out;
  }
};

std::string failure(const std::filesystem::path& file, int error) {
  return file.string() + ": " + platform::fs::system_reason(error);
}

platform::base::Expected<void, std::string> read_whole_file(const std::filesystem::path& file,
                                                            AtlasBytes& out) {
  // Opened the checked way: a FIFO or a device in the font's place is refused at once, not waited on.
  auto opened = platform::fs::open_file(file);
  if (!opened) return Unexpected(opened.error().message());
  const int fd = opened->fd();
  if (opened->size() == 0) return Unexpected(file.string() + ": the file is empty");
  if (opened->size() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
    return Unexpected(failure(file, EFBIG));

  out.size = static_cast<int>(opened->size());
  out.data = ImGui::MemAlloc(static_cast<std::size_t>(out.size));
  auto* bytes = static_cast<char*>(out.data);
  int done = 0;
  while (done < out.size) {
    const ssize_t got = ::read(fd, bytes + done, static_cast<std::size_t>(out.size - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected(failure(file, errno));
    }
    if (got == 0) break;  // the file shrank while being read
    done += static_cast<int>(got);
  }
  out.size = done;
  if (done == 0) return Unexpected(file.string() + ": the file is empty");
  return {};
}

}  // namespace

platform::base::Expected<Faces, std::string> load_faces(const std::filesystem::path& file) {
  AtlasBytes bytes;
  if (auto read = read_whole_file(file, bytes); !read) return Unexpected(std::move(read.error()));

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // The four sizes share one buffer: the first font's configuration owns it and the atlas frees it
  // with that configuration; the others only point into it.
  void* data = bytes.release();
  bool owner = true;
  auto add = [&](float pixels) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = owner;
    owner = false;
    std::snprintf(config.Name, sizeof(config.Name), "system, %.0fpx", static_cast<double>(pixels));
    return atlas.AddFontFromMemoryTTF(data, bytes.size, pixels, &config, glyph_ranges());
  };
  Faces faces{};
  faces.body = add(13.0F);
  faces.small = add(11.0F);
  faces.heading = add(20.0F);
  faces.large = add(24.0F);
  ImGui::GetIO().FontDefault = faces.body;
  return faces;
}

}  // namespace platform::gui
