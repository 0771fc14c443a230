#pragma once

#include "kelvra_asset/render_asset.hpp"

#include <platform/serial/form.hpp>

// The serialised form of RenderAssetUsages: the newtype record
// "RenderAssetUsages" around its bits. A human-readable writer gets the bits
// as one string in the text form ("MAIN_WORLD | RENDER_WORLD"; the object
// notation writes `("MAIN_WORLD | RENDER_WORLD")`), any other writer the
// unsigned 8-bit value.
//
// Reading asks for the newtype record (expecting "tuple struct
// RenderAssetUsages") and takes a newtype record or a sequence whose first
// element is the bits; an empty sequence is the invalid-length error for 0
// expecting "tuple struct RenderAssetUsages with 1 element"; anything else is
// the invalid-type error. The bits: from a human-readable reader a string or a
// single character in the text form (expecting "a string value of `|`
// separated flags"; a text that does not read is the custom error with the
// parse error's message), from any other reader an unsigned 8-bit value whose
// bits are all kept.
template <>
struct platform::serial::Form<kelvra_asset::RenderAssetUsages> {
  static Status write(const kelvra_asset::RenderAssetUsages& value, Writer& writer);
  static Result<kelvra_asset::RenderAssetUsages> read(Reader& reader);
};
