#pragma once

// The display transforms the three lookup tables hold, each a function from the table's encoded
// input (red, green and blue in [0, 1], as the shader addresses the table) to a linear display
// colour in [0, 1]. docs/tonemapping-luts.md gives the formulas.

namespace lut_gen {

struct Rgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

// Input: the inset colour log2-encoded over -10 to +6.5 stops around 0.18. A sigmoid on each
// channel, decoded with gamma 2.2, then the inverse of the inset matrix.
[[nodiscard]] Rgb agx_transform(Rgb encoded) noexcept;

// Input: the colour log2-encoded over -11 to +12 stops around 0.18. A sigmoid on each channel,
// decoded with gamma 2.2.
[[nodiscard]] Rgb blender_filmic_transform(Rgb encoded) noexcept;

// Input: s / (s + 1) of each channel of the stimulus s. The largest channel is compressed by
// 1 - e^(-k m), the colour keeps its channel ratios and blends to white as it brightens.
[[nodiscard]] Rgb tony_mc_mapface_transform(Rgb encoded) noexcept;

// The inset matrix the shader applies before the AgX encoding (rows: red, green, blue).
inline constexpr double AGX_INSET[3][3] = {{0.84247906, 0.0784336, 0.07922375},
                                           {0.04232824, 0.87846864, 0.07916613},
                                           {0.04237565, 0.0784336, 0.87914297}};

}  // namespace lut_gen
