#include "platform/gui/fonts.hpp"

#include "platform/gui/font_check.hpp"
#include "platform/gui/system_font.hpp"

#include "platform/fs/read_file.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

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

// A face larger than any UI face is refused before it is read.
constexpr std::size_t MAX_FACE_BYTES = std::size_t{64} << 20;

platform::base::Expected<void, std::string> read_whole_file(const std::filesystem::path& file,
                                                            AtlasBytes& out) {
  // Read the checked way: a FIFO or a device in the font's place is refused at once, not waited on.
  auto bytes = platform::fs::read_file_bytes(file, MAX_FACE_BYTES);
  if (!bytes) return Unexpected(bytes.error().message());
  if (bytes->empty()) return Unexpected(file.string() + ": the file is empty");
  // The atlas's rasteriser trusts every offset and count in the face: a damaged one would make it
  // read outside the bytes or abort the program.
  if (auto usable = check_font(*bytes); !usable) return Unexpected(file.string() + ": " + usable.error());
  out.size = static_cast<int>(bytes->size());
  out.data = ImGui::MemAlloc(bytes->size());
  std::memcpy(out.data, bytes->data(), bytes->size());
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
