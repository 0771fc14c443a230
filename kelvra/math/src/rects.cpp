// The rectangles' debug forms, hashes and text form.

#include "kelvra_math/rects.hpp"

#include "kelvra_math/reflect/rects.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/hasher.hpp>

#include <platform/serial/reader.hpp>
#include <platform/serial/vecmath.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_math {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// Each corner prints through its own reflected debug form, so its text follows the vector type's
// rules and only the outer struct is laid out here.
template <class R>
FmtResult rects_debug(const R& rect, std::string_view name, Formatter& f) {
  return f.debug_struct(name)
      .field_with("min",
                  [&](Formatter& out) { return kelvra_reflect::as_partial_reflect(rect.min).debug(out); })
      .field_with("max",
                  [&](Formatter& out) { return kelvra_reflect::as_partial_reflect(rect.max).debug(out); })
      .finish();
}

// Feeds the coordinates in a fixed order, since swapping any two would change the hash. The cast
// sign-extends a negative integer, so -1 goes in as 64 one bits. It is used for the integer
// rectangles only; a float coordinate would lose its fraction here.
template <class R>
void rects_hash(const R& rect, kelvra_reflect::ReflectHasher& hasher) {
  hasher.write_u64(static_cast<kelvra_reflect::u64>(rect.min.x));
  hasher.write_u64(static_cast<kelvra_reflect::u64>(rect.min.y));
  hasher.write_u64(static_cast<kelvra_reflect::u64>(rect.max.x));
  hasher.write_u64(static_cast<kelvra_reflect::u64>(rect.max.y));
}

// ---- text form ----

constexpr std::array<std::string_view, 2> RECTS_FIELD_NAMES{"min", "max"};

// The names a rectangle type's reader reports.
struct RectsNames {
  std::string_view name;       // "Rect"
  std::string_view expecting;  // "struct Rect"
  std::string_view length;     // "struct Rect with 2 elements"
};

// Which field a key names: 0 "min", 1 "max", 2 any other (skipped).
class RectsFieldKeyVisitor final : public platform::serial::ValueVisitor<int> {
 public:
  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  // The range is tested on the full 64-bit value before narrowing. Casting first could turn
  // 4294967296 into 0 and take it for "min"; as written it gives 2 and is skipped.
  Status visit_u64(platform::serial::u64 v) override { return done(v < 2 ? static_cast<int>(v) : 2); }
  Status visit_str(std::string_view text) override {
    for (int i = 0; i < 2; ++i) {
      if (text == RECTS_FIELD_NAMES[static_cast<std::size_t>(i)]) return done(i);
    }
    return done(2);
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    // Views the bytes in place as characters, so a byte key and a string key go through the same
    // comparison.
    return visit_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};

// Carries the key's field number out of next_key_seed, which itself reports only whether there was
// a key.
class RectsFieldKeySeed final : public platform::serial::Seed {
 public:
  // Starts at the skip value, so a seed that has read nothing names no field.
  int field = 2;
  Status read(Reader& reader) override {
    RectsFieldKeyVisitor visitor;
    Result<int> key = platform::serial::read_with<int>(
        visitor, [&](platform::serial::Visitor& v) { return reader.read_identifier(v); });
    if (!key) return platform::serial::fail(std::move(key).error());
    field = *key;
    return {};
  }
};

// Builds R from two corners, given either by name or by position. The corner type is taken from
// R::min, so one template serves float, signed and unsigned rectangles. The corners are passed on
// as read, without comparing min with max.
template <class R>
class RectsVisitor final : public platform::serial::ValueVisitor<R> {
 public:
  using Corner = decltype(R::min);

  explicit RectsVisitor(const RectsNames& names) : names_(names) {}
  [[nodiscard]] std::string expecting() const override { return std::string(names_.expecting); }

  Status visit_map(platform::serial::MapAccess& map) override {
    // An empty optional marks a corner not seen yet, which keeps an absent corner distinct from
    // one that was read as zero.
    std::array<std::optional<Corner>, 2> corners;
    for (;;) {
      RectsFieldKeySeed key;
      Result<bool> more = map.next_key_seed(key);
      if (!more) return platform::serial::fail(std::move(more).error());
      if (!*more) break;
      if (key.field == 2) {
        // The value of an unknown key has to be consumed, or the next key read would start at that
        // value.
        if (Status skipped = map.skip_value(); !skipped) return skipped;
        continue;
      }
      auto& slot = corners[static_cast<std::size_t>(key.field)];
      // Tested before the value is read, so a second "min" is reported as a duplicate even if its
      // value would not parse.
      if (slot)
        return platform::serial::fail(
            Error::duplicate_field(RECTS_FIELD_NAMES[static_cast<std::size_t>(key.field)]));
      Result<Corner> corner = map.template next_value<Corner>();
      if (!corner) return platform::serial::fail(std::move(corner).error());
      slot = *corner;
    }
    // Runs in field order, so an empty map reports "min" although both are absent.
    for (std::size_t i = 0; i < 2; ++i) {
      if (!corners[i]) return platform::serial::fail(Error::missing_field(RECTS_FIELD_NAMES[i]));
    }
    // The base class depends on R, so done is found only through this->.
    return this->done(R{*corners[0], *corners[1]});
  }

  Status visit_seq(platform::serial::SeqAccess& seq) override {
    std::array<Corner, 2> corners{};
    for (std::size_t i = 0; i < 2; ++i) {
      // Two layers answer two questions: the outer result says whether reading failed, the inner
      // optional whether the sequence still had an element.
      Result<std::optional<Corner>> corner = seq.template next_element<Corner>();
      if (!corner) return platform::serial::fail(std::move(corner).error());
      // A sequence holding one corner stops here with i = 1, the number of corners read.
      if (!*corner) return platform::serial::fail(Error::invalid_length(i, names_.length));
      corners[i] = **corner;
    }
    return this->done(R{corners[0], corners[1]});
  }

 private:
  // Held by reference, so the names must outlive the visitor; the callers pass namespace-level
  // constants.
  const RectsNames& names_;
};

template <class R>
Result<R> rects_read(Reader& reader, const RectsNames& names) {
  RectsVisitor<R> visitor(names);
  return platform::serial::read_with<R>(visitor, [&](platform::serial::Visitor& v) {
    return reader.read_struct(names.name, RECTS_FIELD_NAMES, v);
  });
}

// The count of 2 must agree with the two field calls, and their names with RECTS_FIELD_NAMES, or
// the written form could not be read back by name. The first failure returns at once, without
// calling end().
template <class R>
Status rects_write(const R& rect, std::string_view name, platform::serial::Writer& writer) {
  auto out = writer.write_struct(name, 2);
  if (!out) return platform::serial::fail(std::move(out).error());
  if (Status s = (*out)->field("min", rect.min); !s) return s;
  if (Status s = (*out)->field("max", rect.max); !s) return s;
  return (*out)->end();
}

// The first string is the struct name given to the reader. The write functions and debug pass
// their own literals, so a renamed type needs the change in each of those places too.
constexpr RectsNames RECT_NAMES{"Rect", "struct Rect", "struct Rect with 2 elements"};
constexpr RectsNames IRECT_NAMES{"IRect", "struct IRect", "struct IRect with 2 elements"};
constexpr RectsNames URECT_NAMES{"URect", "struct URect", "struct URect with 2 elements"};

}  // namespace

FmtResult Rect::debug(Formatter& f) const { return rects_debug(*this, "Rect", f); }
FmtResult IRect::debug(Formatter& f) const { return rects_debug(*this, "IRect", f); }
FmtResult URect::debug(Formatter& f) const { return rects_debug(*this, "URect", f); }

// Only the integer rectangles feed the hasher; Rect has debug and text forms but no hash here.
void IRect::reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const { rects_hash(*this, hasher); }
void URect::reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const { rects_hash(*this, hasher); }

}  // namespace kelvra_math

namespace platform::serial {

Status Form<kelvra_math::Rect>::write(const kelvra_math::Rect& value, Writer& writer) {
  return kelvra_math::rects_write(value, "Rect", writer);
}
Result<kelvra_math::Rect> Form<kelvra_math::Rect>::read(Reader& reader) {
  return kelvra_math::rects_read<kelvra_math::Rect>(reader, kelvra_math::RECT_NAMES);
}
Status Form<kelvra_math::IRect>::write(const kelvra_math::IRect& value, Writer& writer) {
  return kelvra_math::rects_write(value, "IRect", writer);
}
Result<kelvra_math::IRect> Form<kelvra_math::IRect>::read(Reader& reader) {
  return kelvra_math::rects_read<kelvra_math::IRect>(reader, kelvra_math::IRECT_NAMES);
}
Status Form<kelvra_math::URect>::write(const kelvra_math::URect& value, Writer& writer) {
  return kelvra_math::rects_write(value, "URect", writer);
}
Result<kelvra_math::URect> Form<kelvra_math::URect>::read(Reader& reader) {
  return kelvra_math::rects_read<kelvra_math::URect>(reader, kelvra_math::URECT_NAMES);
}

}  // namespace platform::serial
