// Reads arbitrary bytes as the launcher reads its UI face: added to a fresh font atlas at the
// launcher's sizes and built through the rasteriser, over every glyph of the UI's ranges, and a
// face that is accepted drawn in one frame of every UI character. No face may make the build or the
// frame read outside the bytes, abort or allocate without bound; a refused one leaves an empty atlas.
#include "platform/gui/fonts.hpp"
#include "platform/gui/testing/face_builder.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ImGuiContext* context = ImGui::CreateContext();
  auto faces = platform::gui::add_faces(std::span<const std::uint8_t>(data, size));
  if (faces) {
    platform::gui::testing::draw_every_character(*faces);
  } else if (ImGui::GetIO().Fonts->Fonts.Size != 0) {
    std::abort();
  }
  ImGui::DestroyContext(context);
  return 0;
}
