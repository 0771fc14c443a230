// The settings-text forms of the shader loader: a shader definition as a tuple variant of two
// elements, the settings as a record whose unknown fields are skipped.

#include "kelvra_shader/shader_loader.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_shader::shader::shader_loader_settings {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;
using platform::serial::Writer;

// Both the writer and the reader pass this name, so text written by one is accepted by the other;
// changing it changes the settings format.
constexpr std::string_view DEF_ENUM = "ShaderDefVal";
// A name's position must equal the numeric value of its ShaderDefVal::Kind. Writing casts the kind
// to an index into this array, and reading casts the matched index back to a kind, so reordering
// one side alone would swap the types.
constexpr std::array<std::string_view, 3> DEF_VARIANTS = {"Bool", "Int", "UInt"};
// What the two elements of each variant are expected as, in the variants' order.
constexpr std::array<std::string_view, 3> DEF_EXPECTING = {
    "tuple variant ShaderDefVal::Bool with 2 elements", "tuple variant ShaderDefVal::Int with 2 elements",
    "tuple variant ShaderDefVal::UInt with 2 elements"};

// The name and the value of the variant of `kind`.
class DefElementsVisitor final : public platform::serial::ValueVisitor<ShaderDefVal> {
 public:
  // The kind is fixed before any element is read, because the element sequence itself does not say
  // which type its second element has.
  explicit DefElementsVisitor(ShaderDefVal::Kind kind) noexcept : kind_(kind) {}
  [[nodiscard]] std::string expecting() const override {
    return std::string(DEF_EXPECTING[static_cast<std::size_t>(kind_)]);
  }
  // Reads strictly in order, name first and then a value whose C++ type follows from the kind.
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    auto name = seq.next_element<std::string>();
    if (!name) return platform::serial::fail(std::move(name).error());
    // The result has two layers: the outer one fails when reading fails, the inner one is empty
    // when the sequence has ended. An end here means 0 elements were found, which becomes a length
    // error.
    if (!*name) return platform::serial::fail(Error::invalid_length(0, expecting()));
    switch (kind_) {
      case ShaderDefVal::Kind::Bool:
        return read_value<bool>(seq, std::move(**name), &ShaderDefVal::Bool);
      case ShaderDefVal::Kind::Int:
        return read_value<std::int32_t>(seq, std::move(**name), &ShaderDefVal::Int);
      // UInt leaves the switch for the return below it, so the function ends in a return on every
      // path.
      case ShaderDefVal::Kind::UInt:
        break;
    }
    return read_value<std::uint32_t>(seq, std::move(**name), &ShaderDefVal::UInt);
  }

 private:
  // V selects the type asked of the sequence, and `make` is the ShaderDefVal factory taking that
  // same type, so a mismatched pair does not compile.
  template <class V>
  Status read_value(platform::serial::SeqAccess& seq, std::string name,
                    ShaderDefVal (*make)(std::string, V)) {
    auto read = seq.next_element<V>();
    if (!read) return platform::serial::fail(std::move(read).error());
    // The name was already read, so a sequence ending here had 1 element instead of 2.
    if (!*read) return platform::serial::fail(Error::invalid_length(1, expecting()));
    return done(make(std::move(name), **read));
  }

  ShaderDefVal::Kind kind_;
};

class DefVisitor final : public platform::serial::ValueVisitor<ShaderDefVal> {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum ShaderDefVal"; }
  // Works in two stages: the variant name is matched first, then a second visitor made for that
  // kind reads the elements.
  Status visit_enum(platform::serial::EnumAccess& data) override {
    auto variant = platform::serial::read_variant(data, DEF_VARIANTS);
    if (!variant) return platform::serial::fail(std::move(variant).error());
    DefElementsVisitor elements(static_cast<ShaderDefVal::Kind>(variant->index));
    // The lambda captures `variant` by reference and uses its access object, so `variant` must
    // stay alive until read_with returns.
    auto def = platform::serial::read_with<ShaderDefVal>(
        elements, [&](platform::serial::Visitor& v) { return variant->access->tuple_variant(2, v); });
    if (!def) return platform::serial::fail(std::move(def).error());
    return done(std::move(*def));
  }
};

constexpr auto SETTINGS_FORM = platform::serial::record<ShaderSettings>(
    "ShaderSettings", platform::serial::field("shader_defs", &ShaderSettings::shader_defs));

}  // namespace kelvra_shader::shader::shader_loader_settings

namespace platform::serial {

Status Form<kelvra_shader::ShaderDefVal>::write(const kelvra_shader::ShaderDefVal& value, Writer& writer) {
  namespace forms = kelvra_shader::shader::shader_loader_settings;
  using Kind = kelvra_shader::ShaderDefVal::Kind;
  const auto index = static_cast<u32>(value.kind());
  // The length 2 must agree with the elements written below, the name and one value, and with the
  // 2 passed to tuple_variant when reading.
  auto out = writer.write_tuple_variant(forms::DEF_ENUM, index, forms::DEF_VARIANTS[index], 2);
  if (!out) return fail(std::move(out).error());
  SeqWriter& elements = **out;
  Status status = elements.element(value.name());
  // The value is written only after the name succeeded; otherwise the first error is kept and
  // returned without ending the sequence.
  if (status) {
    switch (value.kind()) {
      case Kind::Bool:
        status = elements.element(value.as_bool());
        break;
      case Kind::Int:
        status = elements.element(value.as_int());
        break;
      case Kind::UInt:
        status = elements.element(value.as_uint());
        break;
    }
  }
  if (!status) return status;
  return elements.end();
}

Result<kelvra_shader::ShaderDefVal> Form<kelvra_shader::ShaderDefVal>::read(Reader& reader) {
  namespace forms = kelvra_shader::shader::shader_loader_settings;
  forms::DefVisitor visitor;
  return read_with<kelvra_shader::ShaderDefVal>(
      visitor, [&](Visitor& v) { return reader.read_enum(forms::DEF_ENUM, forms::DEF_VARIANTS, v); });
}

Status Form<kelvra_shader::shader::ShaderSettings>::write(const kelvra_shader::shader::ShaderSettings& value,
                                                          Writer& writer) {
  return kelvra_shader::shader::shader_loader_settings::SETTINGS_FORM.write(value, writer);
}

Result<kelvra_shader::shader::ShaderSettings> Form<kelvra_shader::shader::ShaderSettings>::read(
    Reader& reader) {
  return kelvra_shader::shader::shader_loader_settings::SETTINGS_FORM.read(reader);
}

}  // namespace platform::serial
