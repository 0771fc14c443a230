#pragma once

// The launcher's window laid out without a window: the toolkit draws frames of `draw_window` into
// draw lists only, with the window's size and faces, so tests can read what a frame shows and
// where.

#include "ostrel_app/app.hpp"
#include "panels.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/system_font.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kestry_test {

// One drawn character and the top left corner of its glyph, in window points.
struct DrawnGlyph {
  char32_t character;
  ImVec2 at;
};

// The characters of `text` but its spaces (which draw nothing).
inline std::u32string glyphs_of(std::string_view text) {
  std::u32string out;
  for (const char c : text) {
    if (c != ' ') out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

class HeadlessGui {
 public:
  HeadlessGui() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(940, 650);
    auto loaded = platform::gui::load_faces(platform::gui::system_font_path());
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    if (loaded) faces_ = *loaded;
    ImGui::StyleColorsDark();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~HeadlessGui() { ImGui::DestroyContext(context_); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  [[nodiscard]] bool ready() const { return faces_.body != nullptr; }

  // One frame of the whole window; the number of vertices drawn.
  int frame(ostrel_app::App& app) {
    ImGui::NewFrame();
    ostrel_app::draw_window(app, faces_, ostrel_app::Clock::now());
    ImGui::Render();
    return ImGui::GetDrawData()->TotalVtxCount;
  }

  // The characters a frame of the whole window draws, in drawing order, without spaces: each glyph
  // quad is told by the atlas corner its first two vertices sample.
  std::vector<DrawnGlyph> drawn(ostrel_app::App& app) {
    std::map<std::tuple<float, float, float>, char32_t> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
      for (const ImFontGlyph& glyph : font->Glyphs) {
        if (glyph.Visible) glyphs.emplace(std::tuple{glyph.U0, glyph.V0, glyph.U1}, glyph.Codepoint);
      }
    }
    frame(app);
    std::vector<DrawnGlyph> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
      const ImVector<ImDrawVert>& vertices = data->CmdLists[list]->VtxBuffer;
      for (int v = 0; v + 1 < vertices.Size; ++v) {
        const auto found = glyphs.find(std::tuple{vertices[v].uv.x, vertices[v].uv.y, vertices[v + 1].uv.x});
        if (found == glyphs.end() || vertices[v + 1].uv.y != vertices[v].uv.y) continue;
        out.push_back({found->second, vertices[v].pos});
        v += 3;
      }
    }
    return out;
  }

  // What a frame draws, as characters without spaces.
  std::u32string drawn_text(ostrel_app::App& app) {
    std::u32string out;
    for (const DrawnGlyph& glyph : drawn(app)) out.push_back(glyph.character);
    return out;
  }

  // Where a frame draws the first character of `text`; none when it does not draw it.
  std::optional<ImVec2> where(ostrel_app::App& app, std::string_view text) {
    const std::vector<DrawnGlyph> glyphs = drawn(app);
    std::u32string characters;
    for (const DrawnGlyph& glyph : glyphs) characters.push_back(glyph.character);
    const std::size_t at = characters.find(glyphs_of(text));
    if (at == std::u32string::npos) return std::nullopt;
    return glyphs[at].at;
  }

 private:
  ImGuiContext* context_;
  platform::gui::Faces faces_{};
};

}  // namespace kestry_test
