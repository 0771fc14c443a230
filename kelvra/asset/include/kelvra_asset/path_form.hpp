#pragma once

#include "kelvra_asset/path.hpp"

#include <platform/serial/form.hpp>

// The serialised form of an asset path: one string value holding its text form. Reading accepts a
// string or a single character and parses it into an owned path; a text that does not parse fails
// with the parse error's message; any other kind of value fails with the reader's invalid-type
// error expecting "string AssetPath".
template <>
struct platform::serial::Form<kelvra_asset::AssetPath> {
  static Status write(const kelvra_asset::AssetPath& value, Writer& writer);
  static Result<kelvra_asset::AssetPath> read(Reader& reader);
};
