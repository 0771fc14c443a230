#pragma once

#include "kelvra_asset/id.hpp"

#include <platform/serial/form.hpp>

// The serialised form of an asset index: the record "AssetIndex" with the fields "generation" and
// "index" (both u32), in that order.
//
// Reading accepts the record (a map of fields) or, for formats that write records as sequences,
// the two values in order. A field name is read as an identifier ("field identifier"): the names
// "generation" and "index", or their positions 0 and 1; other names are read and dropped. A field
// given twice fails with duplicate_field, a missing one with missing_field; a sequence with fewer
// than two values fails with invalid_length expecting "struct AssetIndex with 2 elements". Any
// other kind of value fails with the reader's invalid-type error expecting "struct AssetIndex".
template <>
struct platform::serial::Form<kelvra_asset::AssetIndex> {
  static Status write(const kelvra_asset::AssetIndex& value, Writer& writer);
  static Result<kelvra_asset::AssetIndex> read(Reader& reader);
};
