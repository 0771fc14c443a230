/*
 * Writes and reads RenderAssetUsages as a newtype record around its bits. Inside the record, a
 * human-readable format holds the flag text and any other format holds the 8-bit number.
 * Form::write hands write_bits to the writer through a table of function pointers, while
 * Form::read gives the reader a visitor that ends in read_bits. write_bits and read_bits choose by
 * the same is_human_readable question and must stay in step, or written data could not be read
 * back.
 */
#include "kelvra_asset/render_asset_form.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/writer.hpp>

#include <string>
#include <utility>

namespace kelvra_asset::render_asset_form {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// Both directions pass this name for the record, so changing it affects data already written in
// formats that store the name.
constexpr std::string_view NEWTYPE_NAME = "RenderAssetUsages";
constexpr std::string_view RECORD_EXPECTING = "tuple struct RenderAssetUsages";
constexpr std::string_view RECORD_LENGTH_EXPECTING = "tuple struct RenderAssetUsages with 1 element";
constexpr std::string_view TEXT_EXPECTING = "a string value of `|` separated flags";

// The bits inside the newtype record: the text form for a human-readable
// writer, else the 8-bit value.
Status write_bits(const void* value, platform::serial::Writer& writer) {
  const auto& usages = *static_cast<const RenderAssetUsages*>(value);
  if (writer.is_human_readable()) return writer.write_str(usages.to_string());
  return writer.write_u8(usages.bits());
}

// The table deals in void pointers, so the type must be restored before the delete. It fits only a
// value made with new.
void destroy_usages(void* value) noexcept { delete static_cast<RenderAssetUsages*>(value); }

// The order is the write function, then the destroy function.
constexpr platform::serial::SerializeTable BITS_TABLE{&write_bits, &destroy_usages};

// The text form of the bits; a character arrives at visit_str as its text.
class UsagesTextVisitor final : public platform::serial::ValueVisitor<RenderAssetUsages> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(TEXT_EXPECTING); }
  Status visit_str(std::string_view text) override {
    auto parsed = RenderAssetUsages::parse(text);
    // The parse error becomes a format error that keeps its message, such as "encountered empty
    // flag".
    if (!parsed) return platform::serial::fail(Error::custom(parsed.error().message()));
    return done(*parsed);
  }
};

Result<RenderAssetUsages> read_bits(Reader& reader) {
  if (reader.is_human_readable()) {
    UsagesTextVisitor visitor;
    return platform::serial::read_with<RenderAssetUsages>(
        visitor, [&](platform::serial::Visitor& v) { return reader.read_str(v); });
  }
  // The number is read through the form of Bits itself, so its range checks and errors are the
  // ones used here.
  Result<RenderAssetUsages::Bits> bits = platform::serial::Form<RenderAssetUsages::Bits>::read(reader);
  if (!bits) return platform::serial::fail(std::move(bits).error());
  // Bits without a name are kept, just as the text form keeps them through its hex piece.
  return RenderAssetUsages::from_bits_retain(*bits);
}

// The bits as one element of a sequence.
class UsagesBitsSeed final : public platform::serial::Seed {
 public:
  // Stays empty until an element has been read successfully, which lets visit_seq tell a missing
  // element from a value of zero.
  std::optional<RenderAssetUsages> value;
  Status read(Reader& reader) override {
    Result<RenderAssetUsages> bits = read_bits(reader);
    if (!bits) return platform::serial::fail(std::move(bits).error());
    value = *bits;
    return {};
  }
};

// The newtype record, or a sequence whose first element is the bits.
class UsagesRecordVisitor final : public platform::serial::ValueVisitor<RenderAssetUsages> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(RECORD_EXPECTING); }
  Status visit_newtype_struct(Reader& reader) override {
    Result<RenderAssetUsages> bits = read_bits(reader);
    if (!bits) return platform::serial::fail(std::move(bits).error());
    return done(*bits);
  }
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    UsagesBitsSeed seed;
    Result<bool> read = seq.next_element_seed(seed);
    if (!read) return platform::serial::fail(std::move(read).error());
    // No element was there, so the error reports a length of 0 where 1 was expected. A failure
    // inside the element has already been returned above.
    if (!*read || !seed.value) {
      return platform::serial::fail(Error::invalid_length(0, RECORD_LENGTH_EXPECTING));
    }
    return done(*seed.value);
  }
};

}  // namespace kelvra_asset::render_asset_form

namespace platform::serial {

Status Form<kelvra_asset::RenderAssetUsages>::write(const kelvra_asset::RenderAssetUsages& value,
                                                    Writer& writer) {
  using namespace kelvra_asset::render_asset_form;
  // The record receives only the address of `value` and the table; write_bits does the actual
  // writing when the writer reaches the content.
  return writer.write_newtype_struct(NEWTYPE_NAME, Serialize(&value, BITS_TABLE));
}

Result<kelvra_asset::RenderAssetUsages> Form<kelvra_asset::RenderAssetUsages>::read(Reader& reader) {
  using namespace kelvra_asset::render_asset_form;
  UsagesRecordVisitor visitor;
  // The reader decides which visit method to call, so a format that stores the record as a
  // sequence ends in visit_seq and still gives the same value.
  return read_with<kelvra_asset::RenderAssetUsages>(
      visitor, [&](Visitor& v) { return reader.read_newtype_struct(NEWTYPE_NAME, v); });
}

}  // namespace platform::serial
