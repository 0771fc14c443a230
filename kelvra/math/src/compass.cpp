// The compass enums' text form: a unit variant identified by its exact name or its index.

#include "kelvra_math/compass.hpp"

#include "kelvra_math/reflect/compass.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_math {

namespace {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// What one compass type's reader asks for and reports.
struct CompassForm {
  std::string_view name;                    // "CompassOctant"
  std::span<const std::string_view> names;  // in index order
  std::string_view expecting;               // "enum CompassOctant"
  std::string_view index_expecting;         // "variant index 0 <= i < 8"
};

constexpr CompassForm COMPASS_OCTANT_FORM{"CompassOctant", COMPASS_OCTANT_NAMES, "enum CompassOctant",
                                          "variant index 0 <= i < 8"};
constexpr CompassForm COMPASS_QUADRANT_FORM{"CompassQuadrant", COMPASS_QUADRANT_NAMES, "enum CompassQuadrant",
                                            "variant index 0 <= i < 4"};

// The variant identifier: an exact name (string or bytes) or an unsigned index below the count.
class CompassVariantVisitor final : public platform::serial::ValueVisitor<std::size_t> {
 public:
  explicit CompassVariantVisitor(const CompassForm& form) : form_(form) {}
  [[nodiscard]] std::string expecting() const override { return "variant identifier"; }
  Status visit_u64(platform::serial::u64 v) override {
    if (v < form_.names.size()) return done(static_cast<std::size_t>(v));
    return platform::serial::fail(
        Error::invalid_value(platform::serial::Unexpected::unsigned_integer(v), form_.index_expecting));
  }
  Status visit_str(std::string_view text) override {
    for (std::size_t i = 0; i < form_.names.size(); ++i) {
      if (form_.names[i] == text) return done(i);
    }
    return platform::serial::fail(Error::unknown_variant(text, form_.names));
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    return visit_str(compass_lossy_text(bytes));
  }

 private:
  // The bytes as text, each maximal invalid UTF-8 subpart replaced by U+FFFD.
  static std::string compass_lossy_text(std::span<const std::byte> bytes) {
    std::string out;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    std::size_t i = 0;
    while (i < n) {
      const unsigned char c = at(i);
      std::size_t len = 0;
      unsigned char lo = 0x80u;
      unsigned char hi = 0xBFu;
      if (c < 0x80u) {
        len = 1;
      } else if (c >= 0xC2u && c <= 0xDFu) {
        len = 2;
      } else if (c >= 0xE0u && c <= 0xEFu) {
        len = 3;
        if (c == 0xE0u) lo = 0xA0u;
        if (c == 0xEDu) hi = 0x9Fu;
      } else if (c >= 0xF0u && c <= 0xF4u) {
        len = 4;
        if (c == 0xF0u) lo = 0x90u;
        if (c == 0xF4u) hi = 0x8Fu;
      }
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      std::size_t k = 1;
      while (k < len && i + k < n) {
        const unsigned char next = at(i + k);
        const bool fits = k == 1 ? (next >= lo && next <= hi) : (next >= 0x80u && next <= 0xBFu);
        if (!fits) break;
        ++k;
      }
      if (k == len) {
        out.append(reinterpret_cast<const char*>(bytes.data()) + i, len);
      } else {
        out += "\xEF\xBF\xBD";
      }
      i += k;
    }
    return out;
  }

  const CompassForm& form_;
};

class CompassVariantSeed final : public platform::serial::Seed {
 public:
  explicit CompassVariantSeed(const CompassForm& form) : form_(form) {}
  std::size_t index = 0;
  Status read(Reader& reader) override {
    CompassVariantVisitor visitor(form_);
    Result<std::size_t> found = platform::serial::read_with<std::size_t>(
        visitor, [&](platform::serial::Visitor& v) { return reader.read_identifier(v); });
    if (!found) return platform::serial::fail(std::move(found).error());
    index = *found;
    return {};
  }

 private:
  const CompassForm& form_;
};

class CompassEnumVisitor final : public platform::serial::ValueVisitor<std::size_t> {
 public:
  explicit CompassEnumVisitor(const CompassForm& form) : form_(form) {}
  [[nodiscard]] std::string expecting() const override { return std::string(form_.expecting); }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    CompassVariantSeed seed(form_);
    Result<platform::serial::VariantAccess*> access = data.variant_seed(seed);
    if (!access) return platform::serial::fail(std::move(access).error());
    if (Status unit = (*access)->unit_variant(); !unit) return unit;
    return done(seed.index);
  }

 private:
  const CompassForm& form_;
};

Result<std::size_t> compass_read(Reader& reader, const CompassForm& form) {
  CompassEnumVisitor visitor(form);
  return platform::serial::read_with<std::size_t>(
      visitor, [&](platform::serial::Visitor& v) { return reader.read_enum(form.name, form.names, v); });
}

Status compass_write(std::size_t index, const CompassForm& form, platform::serial::Writer& writer) {
  return writer.write_unit_variant(form.name, static_cast<platform::serial::u32>(index), form.names[index]);
}

}  // namespace

}  // namespace kelvra_math

namespace platform::serial {

Status Form<kelvra_math::CompassOctant>::write(const kelvra_math::CompassOctant& value, Writer& writer) {
  return kelvra_math::compass_write(static_cast<std::size_t>(value) & 7u, kelvra_math::COMPASS_OCTANT_FORM,
                                    writer);
}
Result<kelvra_math::CompassOctant> Form<kelvra_math::CompassOctant>::read(Reader& reader) {
  Result<std::size_t> index = kelvra_math::compass_read(reader, kelvra_math::COMPASS_OCTANT_FORM);
  if (!index) return fail(std::move(index).error());
  return static_cast<kelvra_math::CompassOctant>(*index);
}
Status Form<kelvra_math::CompassQuadrant>::write(const kelvra_math::CompassQuadrant& value, Writer& writer) {
  return kelvra_math::compass_write(static_cast<std::size_t>(value) & 3u, kelvra_math::COMPASS_QUADRANT_FORM,
                                    writer);
}
Result<kelvra_math::CompassQuadrant> Form<kelvra_math::CompassQuadrant>::read(Reader& reader) {
  Result<std::size_t> index = kelvra_math::compass_read(reader, kelvra_math::COMPASS_QUADRANT_FORM);
  if (!index) return fail(std::move(index).error());
  return static_cast<kelvra_math::CompassQuadrant>(*index);
}

}  // namespace platform::serial
