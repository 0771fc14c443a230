// Reads arbitrary bytes as the launcher reads its UI face: the face check first, and a face it
// accepts is added to a font atlas at the launcher's sizes and built, which runs the rasteriser over
// every glyph of the ranges. A face the check passes must never make the build read outside the
// bytes, abort or allocate without bound.
#include "platform/gui/font_check.hpp"
#include "platform/gui/system_font.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!platform::gui::check_font(std::span<const std::uint8_t>(data, size))) return 0;
  ImGuiContext* context = ImGui::CreateContext();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  for (const float pixels : {13.0F, 24.0F}) {
    void* copy = ImGui::MemAlloc(size);
    std::memcpy(copy, data, size);
    atlas.AddFontFromMemoryTTF(copy, static_cast<int>(size), pixels, nullptr, platform::gui::glyph_ranges());
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  ImGui::DestroyContext(context);
  return 0;
}
