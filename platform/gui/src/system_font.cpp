#include "platform/gui/system_font.hpp"

namespace platform::gui {

std::filesystem::path system_font_path() {
  return "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
}

const ImWchar* glyph_ranges() {
  static const ImWchar RANGES[] = {
      0x0020, 0x00FF,  // Basic Latin and Latin-1 Supplement
      0x2010, 0x205E,  // General Punctuation: dashes, quotes, the ellipsis
      0,
  };
  return RANGES;
}

}  // namespace platform::gui
