/*
 * Holds the receiving side of reading: a form asks the reader for a type and passes a visitor, and
 * the reader calls the visit method that fits what it found. The base visitor refuses a value or
 * hands it to a related method, so a subclass overrides just what it accepts. Seeds wrap such a
 * request for use inside sequences, maps and enums: some drop the value, others turn a key into a
 * text or an index. The scalar forms at the end run small visitors through read_with, which
 * returns the value they stored.
 */
#include "platform/serial/visitor.hpp"

#include "platform/serial/form.hpp"
#include "platform/serial/reader.hpp"

#include <string>

namespace platform::serial {

// The expected part comes from the subclass through expecting(). A text "yes" given to the boolean
// visitor becomes: invalid type: string "yes", expected a boolean.
Error Visitor::wrong_type(const Unexpected& unexpected) const {
  return Error::invalid_type(unexpected, expecting());
}

Status Visitor::visit_bool(bool value) { return fail(wrong_type(Unexpected::boolean(value))); }
Status Visitor::visit_i64(i64 value) { return fail(wrong_type(Unexpected::signed_integer(value))); }
Status Visitor::visit_u64(u64 value) { return fail(wrong_type(Unexpected::unsigned_integer(value))); }
Status Visitor::visit_i128(i128 value) { return fail(wrong_type(Unexpected::wide_signed_integer(value))); }
Status Visitor::visit_u128(u128 value) { return fail(wrong_type(Unexpected::wide_unsigned_integer(value))); }
// Goes through visit_f64, so a visitor that overrides just that one takes both widths. A refusal
// shows the widened number: 0.1f appears as 0.10000000149011612.
Status Visitor::visit_f32(f32 value) { return visit_f64(static_cast<f64>(value)); }
Status Visitor::visit_f64(f64 value) { return fail(wrong_type(Unexpected::floating(value))); }

// Encodes the character as UTF-8 and passes it on as text, so a visitor that takes strings takes
// characters too, and a refusal speaks of a string. U+00E9 is below 0x800 and gives 0xC3 (0xC0 |
// 3) and 0xA9 (0x80 | 0x29).
Status Visitor::visit_char(char32_t value) {
  std::string text;
  if (value < 0x80) {
    text += static_cast<char>(value);
  } else if (value < 0x800) {
    text += static_cast<char>(0xC0 | (value >> 6));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    text += static_cast<char>(0xE0 | (value >> 12));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (value >> 18));
    text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  }
  return visit_str(text);
}

Status Visitor::visit_str(std::string_view value) { return fail(wrong_type(Unexpected::string(value))); }
// Passes the text on as a view. A visitor that wants to take over the buffer overrides this method
// as well.
Status Visitor::visit_string(std::string&& value) { return visit_str(value); }
Status Visitor::visit_bytes(std::span<const std::byte>) { return fail(wrong_type(Unexpected::bytes())); }
Status Visitor::visit_none() { return fail(wrong_type(Unexpected::option())); }
Status Visitor::visit_some(Reader&) { return fail(wrong_type(Unexpected::option())); }
Status Visitor::visit_unit() { return fail(wrong_type(Unexpected::unit())); }
Status Visitor::visit_newtype_struct(Reader&) { return fail(wrong_type(Unexpected::newtype_struct())); }
Status Visitor::visit_seq(SeqAccess&) { return fail(wrong_type(Unexpected::sequence())); }
Status Visitor::visit_map(MapAccess&) { return fail(wrong_type(Unexpected::map())); }
Status Visitor::visit_enum(EnumAccess&) { return fail(wrong_type(Unexpected::enumeration())); }

// Belongs after a key has been read, in place of reading that key's value.
Status MapAccess::skip_value() {
  IgnoredSeed seed;
  return next_value_seed(seed);
}

namespace {

// Writes straight into the string it was given, which must outlive it. A key that arrives as a
// number or as bytes falls to the base methods and is refused.
class IdentifierVisitor final : public Visitor {
 public:
  explicit IdentifierVisitor(std::string& out) : out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "an identifier"; }
  Status visit_str(std::string_view value) override {
    out_.assign(value);
    return {};
  }
  Status visit_string(std::string&& value) override {
    out_ = std::move(value);
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace

Status IdentifierSeed::read(Reader& reader) {
  IdentifierVisitor visitor(value);
  return reader.read_identifier(visitor);
}

Status IgnoredSeed::read(Reader& reader) {
  IgnoredVisitor visitor;
  return reader.read_ignored_any(visitor);
}

// The wrapped value is still waiting in the reader and has to be consumed too. The visitor has
// nothing to store, so it can serve every level of nesting.
Status IgnoredVisitor::visit_some(Reader& reader) { return reader.read_ignored_any(*this); }
Status IgnoredVisitor::visit_newtype_struct(Reader& reader) { return reader.read_ignored_any(*this); }

// Asks until the sequence reports its end, so that the reader stands behind it afterwards.
Status IgnoredVisitor::visit_seq(SeqAccess& seq) {
  for (;;) {
    IgnoredSeed seed;
    auto more = seq.next_element_seed(seed);
    if (!more) return fail(std::move(more).error());
    if (!*more) return {};
  }
}

Status IgnoredVisitor::visit_map(MapAccess& map) {
  for (;;) {
    IgnoredSeed key;
    auto more = map.next_key_seed(key);
    if (!more) return fail(std::move(more).error());
    if (!*more) return {};
    IgnoredSeed value;
    // Keys and values alternate, so the value must be taken before the next key is asked for.
    if (auto r = map.next_value_seed(value); !r) return r;
  }
}

// Reads the variant's name as text and looks for its position in the list. On success the content
// is still unread, and the caller must take it through the returned access. An unknown name fails
// before the content is touched.
Result<NamedVariant> read_variant(EnumAccess& data, std::span<const std::string_view> variants) {
  IdentifierSeed seed;
  auto access = data.variant_seed(seed);
  if (!access) return fail(std::move(access).error());
  for (usize i = 0; i < variants.size(); ++i) {
    if (variants[i] == seed.value) return NamedVariant{i, *access};
  }
  return fail(Error::unknown_variant(seed.value, variants));
}

namespace {

// Accepts a variant by index, name or raw bytes. No key is ignored here: an index past the end
// fails as an invalid value worded with index_expecting_, and an unmatched name fails as an
// unknown variant.
class VariantIdentifierVisitor final : public ValueVisitor<usize> {
 public:
  VariantIdentifierVisitor(std::span<const std::string_view> variants, std::string_view index_expecting)
      : variants_(variants), index_expecting_(index_expecting) {}
  [[nodiscard]] std::string expecting() const override { return "variant identifier"; }
  Status visit_u64(u64 v) override {
    if (v < variants_.size()) return done(static_cast<usize>(v));
    return fail(Error::invalid_value(Unexpected::unsigned_integer(v), index_expecting_));
  }
  Status visit_str(std::string_view text) override {
    for (usize i = 0; i < variants_.size(); ++i) {
      if (variants_[i] == text) return done(i);
    }
    return fail(Error::unknown_variant(text, variants_));
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    // Compares the bytes as they are; the conversion to readable text is needed just for the
    // error.
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (usize i = 0; i < variants_.size(); ++i) {
      if (variants_[i] == raw) return done(i);
    }
    return fail(Error::unknown_variant(lossy_text(bytes), variants_));
  }

 private:
  std::span<const std::string_view> variants_;
  std::string_view index_expecting_;
};

}  // namespace

Status VariantIdentifierSeed::read(Reader& reader) {
  VariantIdentifierVisitor visitor(variants_, index_expecting_);
  Result<usize> found = read_with<usize>(visitor, [&](Visitor& v) { return reader.read_identifier(v); });
  if (!found) return fail(std::move(found).error());
  // Set only on success, so after a failure the index keeps its earlier value.
  index = *found;
  return {};
}

// Copies well-formed UTF-8 and puts U+FFFD in place of what is not. In the bytes 61 E2 82 62, E2
// announces three bytes but 62 doesn't continue it, so E2 82 becomes one mark and both letters are
// kept.
std::string lossy_text(std::span<const std::byte> bytes) {
  std::string out;
  const usize n = bytes.size();
  auto at = [&](usize k) { return static_cast<unsigned char>(bytes[k]); };
  usize i = 0;
  while (i < n) {
    const unsigned char c = at(i);
    // Stays zero for a byte that can't start a character: 0x80 to 0xC1 and 0xF5 to 0xFF. Each of
    // these gets a mark of its own.
    usize len = 0;
    unsigned char lo = 0x80u;
    unsigned char hi = 0xBFu;
    if (c < 0x80u) {
      len = 1;
    } else if (c >= 0xC2u && c <= 0xDFu) {
      len = 2;
    } else if (c >= 0xE0u && c <= 0xEFu) {
      len = 3;
      // The second byte has a narrower range after four lead bytes. E0 and F0 raise the lower
      // bound to shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4
      // does so to stay within U+10FFFF.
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
    // Counts the bytes that fit, lead byte included, and stops at the first misfit or at the end
    // of the input.
    usize k = 1;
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
    // Moves on by what was matched, not by len, so the byte that broke the sequence is looked at
    // again as a possible start. k is at least 1, so the loop always advances.
    i += k;
  }
  return out;
}

// ---- scalar forms ----

Result<bool> Form<bool>::read(Reader& reader) {
  struct V final : ValueVisitor<bool> {
    [[nodiscard]] std::string expecting() const override { return "a boolean"; }
    Status visit_bool(bool v) override { return done(v); }
  } visitor;
  return read_with<bool>(visitor, [&](Visitor& v) { return reader.read_bool(v); });
}

namespace {
// Takes integers as well, so a whole number written without a fraction still reads as a float. The
// cast can round: 16777217 becomes 16777216 as an f32.
template <class F>
class FloatVisitor final : public ValueVisitor<F> {
 public:
  [[nodiscard]] std::string expecting() const override { return sizeof(F) == 4 ? "f32" : "f64"; }
  Status visit_f32(f32 v) override { return this->done(static_cast<F>(v)); }
  Status visit_f64(f64 v) override { return this->done(static_cast<F>(v)); }
  Status visit_i64(i64 v) override { return this->done(static_cast<F>(v)); }
  Status visit_u64(u64 v) override { return this->done(static_cast<F>(v)); }
};
}  // namespace

Result<f32> Form<f32>::read(Reader& reader) {
  FloatVisitor<f32> visitor;
  return read_with<f32>(visitor, [&](Visitor& v) { return reader.read_f32(v); });
}

Result<f64> Form<f64>::read(Reader& reader) {
  FloatVisitor<f64> visitor;
  return read_with<f64>(visitor, [&](Visitor& v) { return reader.read_f64(v); });
}

Result<char32_t> Form<char32_t>::read(Reader& reader) {
  struct V final : ValueVisitor<char32_t> {
    [[nodiscard]] std::string expecting() const override { return "a character"; }
    Status visit_char(char32_t v) override { return done(v); }
    Status visit_str(std::string_view s) override {
      // One code point given as a text.
      const auto* p = reinterpret_cast<const unsigned char*>(s.data());
      usize n = s.size();
      char32_t c = 0;
      usize len = 0;
      if (n >= 1 && p[0] < 0x80) {
        c = p[0], len = 1;
      } else if (n >= 2 && (p[0] & 0xE0) == 0xC0) {
        c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu), len = 2;
      } else if (n >= 3 && (p[0] & 0xF0) == 0xE0) {
        c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), len = 3;
      } else if (n >= 4 && (p[0] & 0xF8) == 0xF0) {
        c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu), len = 4;
      }
      // len is zero for an empty text or when no branch matched, and differs from n when more text
      // follows the first character: "ab" has len 1 and n 2.
      if (len == 0 || len != n) return fail(Error::invalid_value(Unexpected::string(s), expecting()));
      return done(c);
    }
  } visitor;
  return read_with<char32_t>(visitor, [&](Visitor& v) { return reader.read_char(v); });
}

Result<std::string> Form<std::string>::read(Reader& reader) {
  struct V final : ValueVisitor<std::string> {
    [[nodiscard]] std::string expecting() const override { return "a string"; }
    Status visit_str(std::string_view s) override { return done(std::string(s)); }
    // Takes over the reader's buffer, where the base method would lead to a copy through
    // visit_str.
    Status visit_string(std::string&& s) override { return done(std::move(s)); }
  } visitor;
  return read_with<std::string>(visitor, [&](Visitor& v) { return reader.read_string(v); });
}

Result<std::monostate> Form<std::monostate>::read(Reader& reader) {
  struct V final : ValueVisitor<std::monostate> {
    [[nodiscard]] std::string expecting() const override { return "unit"; }
    Status visit_unit() override { return done({}); }
  } visitor;
  return read_with<std::monostate>(visitor, [&](Visitor& v) { return reader.read_unit(v); });
}

}  // namespace platform::serial
