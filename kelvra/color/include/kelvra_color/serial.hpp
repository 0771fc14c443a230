#pragma once

// The written and read form of the colors.
//
// - A record is a struct of its short name ("Srgba") with its four f32 fields under their names, in
//   declaration order. It reads from a map (keys by exact name as text or bytes, a one-letter name
//   also as a character, or by unsigned index 0 to 3; other keys are skipped with their values; a
//   field given twice or missing is an error) or from a sequence of four floats (elements past the
//   fourth are left to the format). Values are stored as read: no clamping, no wrapping of hues.
// - A `Color` is a newtype variant of the enum "Color": the variant's index and name, and the record
//   as its payload. The variant reads by exact name or by unsigned index 0 to 9.

#include "kelvra_color/color.hpp"

#include <platform/serial/form.hpp>

#define KELVRA_COLOR_DECLARE_FORM(TYPE)                                   \
  template <>                                                             \
  struct platform::serial::Form<kelvra_color::TYPE> {                     \
    static Status write(const kelvra_color::TYPE& value, Writer& writer); \
    static Result<kelvra_color::TYPE> read(Reader& reader);               \
  };

KELVRA_COLOR_DECLARE_FORM(Srgba)
KELVRA_COLOR_DECLARE_FORM(LinearRgba)
KELVRA_COLOR_DECLARE_FORM(Hsla)
KELVRA_COLOR_DECLARE_FORM(Hsva)
KELVRA_COLOR_DECLARE_FORM(Hwba)
KELVRA_COLOR_DECLARE_FORM(Laba)
KELVRA_COLOR_DECLARE_FORM(Lcha)
KELVRA_COLOR_DECLARE_FORM(Oklaba)
KELVRA_COLOR_DECLARE_FORM(Oklcha)
KELVRA_COLOR_DECLARE_FORM(Xyza)
KELVRA_COLOR_DECLARE_FORM(Color)

#undef KELVRA_COLOR_DECLARE_FORM
