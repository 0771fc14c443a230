/*
 * Checks error texts and the calls that forms make on readers and writers, without a real format
 * behind them. OneValueReader hands a visitor one prepared answer, and LogWriter turns the calls
 * it gets into strings. The tests then compare whole messages or whole call logs, so a changed
 * wording or a changed order of calls shows up here.
 */
#include "platform/serial/error.hpp"
#include "platform/serial/form.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace serial_test {

namespace serial = platform::serial;
using serial::Error;
using serial::Unexpected;

// Checks messages that have neither a record name nor a position, in the wording an error starts
// with. That wording lists three names without an "or" before the last.
TEST(SerialError, Texts) {
  constexpr std::string_view two[] = {"resources", "entities"};
  constexpr std::string_view one[] = {"components"};
  constexpr std::string_view three[] = {"Load", "Process", "Ignore"};
  // Several values sit on edges of the number formatting. -2.0 needs ".0" added while 1e300 must
  // not get it, the smallest i64 has no positive counterpart in its own type, and ~u128(0) needs
  // all 39 digits.
  const std::pair<Error, std::string_view> cases[] = {
      {Error::custom("Attempting to deserialize an invalid entity."),
       "Attempting to deserialize an invalid entity."},
      {Error::invalid_length(2, "a sequence of 3 f32 values"),
       "invalid length 2, expected a sequence of 3 f32 values"},
      {Error::invalid_length(15, "a sequence of 16 f32values"),
       "invalid length 15, expected a sequence of 16 f32values"},
      {Error::invalid_type(Unexpected::string("a"), "u8"), "invalid type: string \"a\", expected u8"},
      {Error::invalid_type(Unexpected::boolean(true), "f32"), "invalid type: boolean `true`, expected f32"},
      {Error::invalid_type(Unexpected::floating(1.5), "i32"),
       "invalid type: floating point `1.5`, expected i32"},
      {Error::invalid_type(Unexpected::floating(-2.0), "u8"),
       "invalid type: floating point `-2.0`, expected u8"},
      {Error::invalid_type(Unexpected::floating(1e300), "u8"),
       "invalid type: floating point `1e+300`, expected u8"},
      {Error::invalid_type(Unexpected::character(U'é'), "a string"),
       "invalid type: character `é`, expected a string"},
      {Error::invalid_type(Unexpected::sequence(), "struct S"), "invalid type: sequence, expected struct S"},
      {Error::invalid_value(Unexpected::signed_integer(-1), "u8"),
       "invalid value: integer `-1`, expected u8"},
      {Error::invalid_value(Unexpected::signed_integer(std::numeric_limits<serial::i64>::min()), "x"),
       "invalid value: integer `-9223372036854775808`, expected x"},
      {Error::invalid_value(Unexpected::unsigned_integer(~serial::u128(0)), "u64"),
       "invalid value: integer `340282366920938463463374607431768211455`, expected u64"},
      {Error::unknown_variant("Lod", three),
       "unknown variant `Lod`, expected one of `Load`, `Process`, `Ignore`"},
      {Error::unknown_variant("X", {}), "unknown variant `X`, there are no variants"},
      {Error::unknown_field("x", two), "unknown field `x`, expected either `resources` or `entities`"},
      {Error::unknown_field("x", one), "unknown field `x`, expected `components`"},
      {Error::missing_field("resources"), "missing field `resources`"},
      {Error::duplicate_field("resources"), "duplicate field `resources`"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports each text that is wrong.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(SerialError, ARecordNameRewordsFieldAndVariantErrors) {
  constexpr std::string_view two[] = {"resources", "entities"};
  constexpr std::string_view one[] = {"components"};
  constexpr std::string_view three[] = {"Load", "Process", "Ignore"};
  // Takes the error by value, so the two set_record calls work on its own copy. The second call
  // has to be without effect: if "Outer" replaced the first name, each comparison with a record in
  // its text would fail.
  auto in = [](Error e, std::string_view record, bool is_enum = false) {
    e.set_record(record, is_enum);
    e.set_record("Outer");  // the innermost record stays
    return e.message();
  };
  EXPECT_EQ(in(Error::missing_field("resources"), "Scene"),
            "Unexpected missing field named `resources` in `Scene`");
  EXPECT_EQ(in(Error::duplicate_field("components"), "Entity"),
            "Unexpected duplicate field named `components` in `Entity`");
  EXPECT_EQ(in(Error::unknown_field("x", two), "Scene"),
            "Unexpected field named `x` in `Scene`, expected either `resources` or `entities` instead");
  EXPECT_EQ(in(Error::unknown_field("x", one), "Entity"),
            "Unexpected field named `x` in `Entity`, expected `components` instead");
  // With no names to offer, the sentence ends in "there are no fields" and has no "instead".
  EXPECT_EQ(in(Error::unknown_field("x", {}), "Unit"),
            "Unexpected field named `x` in `Unit`, there are no fields");
  // Passing true for is_enum is what puts the word "enum" before the record name.
  EXPECT_EQ(
      in(Error::unknown_variant("Lod", three), "AssetAction", true),
      "Unexpected variant named `Lod` in enum `AssetAction`, expected one of `Load`, `Process`, `Ignore` "
      "instead");
  // Other kinds keep their text.
  EXPECT_EQ(in(Error::custom("boom"), "Scene"), "boom");
  // The first position has to survive the second call. No record is set, so the message keeps its
  // plain form.
  Error positioned = Error::missing_field("a");
  positioned.set_position({3, 14});
  positioned.set_position({1, 1});
  EXPECT_EQ(positioned.to_string(), "3:14: missing field `a`");
  EXPECT_EQ(positioned.debug_text(), "MissingField at 3:14: missing field `a`");
  // Without a position, the " at line:column" part is left out.
  EXPECT_EQ(Error::custom("x").debug_text(), "Custom: x");
}

// A reader that answers every request by calling the visitor with one
// prepared callback, and records which request it got.
class OneValueReader final : public serial::Reader {
 public:
  using Feed = std::function<serial::Status(serial::Visitor&)>;
  // The callback is kept and run again for each request, so it should be ready to be called more
  // than once.
  explicit OneValueReader(Feed feed) : feed_(std::move(feed)) {}
  // Name of the latest recorded request, empty before the first. The requests that take a struct
  // or enum name leave it unchanged.
  std::string asked;

// Defines one override whose recorded text is the method's own name, so ONE_VALUE_READ(read_u8)
// stores "read_u8". It fits just the requests whose sole parameter is the visitor.
#define ONE_VALUE_READ(name)                         \
  serial::Status name(serial::Visitor& v) override { \
    asked = #name;                                   \
    return feed_(v);                                 \
  }
  ONE_VALUE_READ(read_any)
  ONE_VALUE_READ(read_bool)
  ONE_VALUE_READ(read_i8)
  ONE_VALUE_READ(read_i16)
  ONE_VALUE_READ(read_i32)
  ONE_VALUE_READ(read_i64)
  ONE_VALUE_READ(read_i128)
  ONE_VALUE_READ(read_u8)
  ONE_VALUE_READ(read_u16)
  ONE_VALUE_READ(read_u32)
  ONE_VALUE_READ(read_u64)
  ONE_VALUE_READ(read_u128)
  ONE_VALUE_READ(read_f32)
  ONE_VALUE_READ(read_f64)
  ONE_VALUE_READ(read_char)
  ONE_VALUE_READ(read_str)
  ONE_VALUE_READ(read_bytes)
  ONE_VALUE_READ(read_option)
  ONE_VALUE_READ(read_unit)
  ONE_VALUE_READ(read_seq)
  ONE_VALUE_READ(read_map)
  ONE_VALUE_READ(read_identifier)
  ONE_VALUE_READ(read_ignored_any)
#undef ONE_VALUE_READ
  serial::Status read_unit_struct(std::string_view, serial::Visitor& v) override { return feed_(v); }
  serial::Status read_newtype_struct(std::string_view, serial::Visitor& v) override { return feed_(v); }
  // Written out by hand because of the extra length parameter, but it records its name like the
  // macro's methods do.
  serial::Status read_tuple(serial::usize, serial::Visitor& v) override {
    asked = "read_tuple";
    return feed_(v);
  }
  serial::Status read_tuple_struct(std::string_view, serial::usize, serial::Visitor& v) override {
    return feed_(v);
  }
  serial::Status read_struct(std::string_view, std::span<const std::string_view>,
                             serial::Visitor& v) override {
    return feed_(v);
  }
  serial::Status read_enum(std::string_view, std::span<const std::string_view>, serial::Visitor& v) override {
    return feed_(v);
  }

 private:
  Feed feed_;
};

// Reads a T from a reader that lives only during this call. The recorded request is therefore
// copied out before returning, and this happens for a failed read too.
template <class T>
serial::Result<T> read_fed(OneValueReader::Feed feed, std::string* asked = nullptr) {
  OneValueReader reader(std::move(feed));
  auto r = serial::read<T>(reader);
  if (asked != nullptr) *asked = reader.asked;
  return r;
}

// The form asks for one type while the callback answers through a wider visit method, so the range
// check under test has to be the form's own.
TEST(SerialForm, IntegerFormsCheckTheirRangeWhateverTheReaderGives) {
  std::string asked;
  // 255 is the largest u8 and must pass, although it arrives as a u64.
  EXPECT_EQ(read_fed<serial::u8>([](serial::Visitor& v) { return v.visit_u64(255); }, &asked).value(), 255);
  EXPECT_EQ(asked, "read_u8");
  // The message must show the negative number itself, not what it would wrap to as a u8.
  EXPECT_EQ(read_fed<serial::u8>([](serial::Visitor& v) { return v.visit_i64(-1); }).error().message(),
            "invalid value: integer `-1`, expected u8");
  // 40000 lies above 32767, the largest i16.
  EXPECT_EQ(read_fed<serial::i16>([](serial::Visitor& v) { return v.visit_u64(40000); }).error().message(),
            "invalid value: integer `40000`, expected i16");
  EXPECT_EQ(read_fed<serial::i64>([](serial::Visitor& v) { return v.visit_i64(-5); }, &asked).value(), -5);
  EXPECT_EQ(asked, "read_i64");
  // A size_t is asked for with the u64 request.
  EXPECT_EQ(read_fed<std::size_t>([](serial::Visitor& v) { return v.visit_u64(7); }, &asked).value(), 7U);
  EXPECT_EQ(asked, "read_u64");
  // Must be refused, not turned into the largest u128. The text also has no " as i128" suffix,
  // which belongs to the base visitor's wrong-type errors.
  EXPECT_EQ(read_fed<serial::u128>([](serial::Visitor& v) { return v.visit_i128(-1); }).error().message(),
            "invalid value: integer `-1`, expected u128");
  // A float is the wrong type for an integer form even when it is whole. The ".0" in the message
  // keeps it from reading like an integer.
  EXPECT_EQ(read_fed<serial::u32>([](serial::Visitor& v) { return v.visit_f64(1.0); }).error().message(),
            "invalid type: floating point `1.0`, expected u32");
}

TEST(SerialForm, VisitorDefaultsNameWhatTheyExpect) {
  // The boolean form overrides visit_bool alone, so a text reaches the base method and is refused
  // there, with the form's own description of what it expects.
  EXPECT_EQ(read_fed<bool>([](serial::Visitor& v) { return v.visit_str("yes"); }).error().message(),
            "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(read_fed<std::string>([](serial::Visitor& v) { return v.visit_unit(); }).error().message(),
            "invalid type: unit value, expected a string");
  // An absent value is not an empty list: it must fail instead of giving a vector without
  // elements.
  EXPECT_EQ(read_fed<std::vector<int>>([](serial::Visitor& v) { return v.visit_none(); }).error().message(),
            "invalid type: optional value, expected a sequence");
  // A character given as a text of one code point is a character.
  EXPECT_EQ(read_fed<char32_t>([](serial::Visitor& v) { return v.visit_str("é"); }).value(), U'é');
  // A text is an accepted type here, but this one holds two characters, so the error is an invalid
  // value and not an invalid type.
  EXPECT_EQ(read_fed<char32_t>([](serial::Visitor& v) { return v.visit_str("ab"); }).error().message(),
            "invalid value: string \"ab\", expected a character");
  // A reader that answers without a value is caught.
  EXPECT_EQ(read_fed<int>([](serial::Visitor&) { return serial::Status{}; }).error().message(),
            "the reader gave no value for i32");
}

// A writer that logs the calls it gets.
class LogWriter final : public serial::Writer, serial::StructWriter, serial::SeqWriter {
 public:
  // One entry per logged call, in call order. The entries of nested values stand between their
  // container's opening entry and its "end".
  std::vector<std::string> log;
  serial::Status write_bool(bool v) override { return add(v ? "true" : "false"); }
  // The "i" or "u" in front shows which method was called, so a signed 3 logs "i3" and an unsigned
  // 7 logs "u7".
  serial::Status write_i64(serial::i64 v) override { return add("i" + std::to_string(v)); }
  // Logs the type alone, since std::to_string has no overload for 128-bit integers. The same goes
  // for the unsigned one below.
  serial::Status write_i128(serial::i128) override { return add("i128"); }
  serial::Status write_u64(serial::u64 v) override { return add("u" + std::to_string(v)); }
  serial::Status write_u128(serial::u128) override { return add("u128"); }
  // std::to_string prints six decimals, so 1.5 logs "f32 1.500000".
  serial::Status write_f32(float v) override { return add("f32 " + std::to_string(v)); }
  serial::Status write_f64(double v) override { return add("f64 " + std::to_string(v)); }
  serial::Status write_char(char32_t) override { return add("char"); }
  serial::Status write_str(std::string_view v) override { return add("str " + std::string(v)); }
  serial::Status write_bytes(std::span<const std::byte>) override { return add("bytes"); }
  serial::Status write_none() override { return add("none"); }
  // Logs the wrapper first and then lets the inner value write itself to this same writer, which
  // gives two entries: "some", "str t".
  serial::Status write_some(const serial::Serialize& v) override {
    add("some");
    return v.write(*this);
  }
  serial::Status write_unit() override { return add("unit"); }
  serial::Status write_unit_struct(std::string_view n) override {
    return add("unit struct " + std::string(n));
  }
  serial::Status write_unit_variant(std::string_view, serial::u32 i, std::string_view v) override {
    return add("unit variant " + std::to_string(i) + " " + std::string(v));
  }
  serial::Status write_newtype_struct(std::string_view n, const serial::Serialize& v) override {
    add("newtype " + std::string(n));
    return v.write(*this);
  }
  serial::Status write_newtype_variant(std::string_view, serial::u32, std::string_view v,
                                       const serial::Serialize& value) override {
    add("newtype variant " + std::string(v));
    return value.write(*this);
  }
  serial::Result<serial::SeqWriter*> write_seq(std::optional<serial::usize> n) override {
    // A sequence of unknown length is logged as "seq 99", so a test should not use a real length
    // of 99.
    add("seq " + std::to_string(n.value_or(99)));
    // The writer hands out itself, so elements land in the same log and there is nothing to free.
    // The pointer is good as long as the writer lives. SeqWriter is a private base, so this
    // conversion works only inside the class.
    return static_cast<serial::SeqWriter*>(this);
  }
  serial::Result<serial::SeqWriter*> write_tuple(serial::usize n) override {
    add("tuple " + std::to_string(n));
    return static_cast<serial::SeqWriter*>(this);
  }
  // Tuple structs and tuple variants log no opening entry; just their elements and the "end"
  // appear.
  serial::Result<serial::SeqWriter*> write_tuple_struct(std::string_view, serial::usize) override {
    return static_cast<serial::SeqWriter*>(this);
  }
  serial::Result<serial::SeqWriter*> write_tuple_variant(std::string_view, serial::u32, std::string_view,
                                                         serial::usize) override {
    return static_cast<serial::SeqWriter*>(this);
  }
  serial::Result<serial::MapWriter*> write_map(std::optional<serial::usize>) override {
    // The one request that fails, which lets a test see that a writer's error comes back through
    // serial::write.
    return serial::fail(Error::custom("no maps"));
  }
  serial::Result<serial::StructWriter*> write_struct(std::string_view n, serial::usize len) override {
    add("struct " + std::string(n) + " " + std::to_string(len));
    return static_cast<serial::StructWriter*>(this);
  }
  serial::Result<serial::StructWriter*> write_struct_variant(std::string_view, serial::u32 i,
                                                             std::string_view v, serial::usize len) override {
    // Index, variant name and field count, as in "struct variant 2 Big 3". The enum's name is
    // dropped.
    add("struct variant " + std::to_string(i) + " " + std::string(v) + " " + std::to_string(len));
    return static_cast<serial::StructWriter*>(this);
  }

 private:
  // Reports success every time, which is why write_some and others may drop its result.
  serial::Status add(std::string s) {
    log.push_back(std::move(s));
    return {};
  }
  // Private like the overrides that follow, because forms reach them through the StructWriter and
  // SeqWriter pointers handed out above.
  serial::Status field(std::string_view name, const serial::Serialize& v) override {
    add("field " + std::string(name));
    return v.write(*this);
  }
  serial::Status skip_field(std::string_view name) override { return add("skip " + std::string(name)); }
  serial::Status element(const serial::Serialize& v) override { return v.write(*this); }
  // One override serves both structs and sequences, so their closing entries look the same and are
  // told apart by their place in the log.
  serial::Status end() override { return add("end"); }
};

// Has one plain field, one optional and one list, so that a single record covers three ways of
// writing a field.
struct Settings {
  int width = 0;
  std::optional<std::string> title{};
  std::vector<bool> flags{};
};

// Ties each written name to a member. The order given here is the order in which the fields are
// written.
constexpr auto SETTINGS_FORM = serial::record<Settings>("Settings", serial::field("width", &Settings::width),
                                                        serial::field("title", &Settings::title),
                                                        serial::field("flags", &Settings::flags));

TEST(SerialForm, RecordsWriteTheirFieldsInOrderAndLeaveOutAbsentOptionals) {
  LogWriter w;
  ASSERT_TRUE(SETTINGS_FORM.write(Settings{.width = 3, .title = std::nullopt, .flags = {true}}, w));
  // The absent title is reported through skip_field and not counted, hence a length of 2 for three
  // members. The first "end" closes the list of flags and the second the struct.
  EXPECT_EQ(w.log, (std::vector<std::string>{"struct Settings 2", "field width", "i3", "skip title",
                                             "field flags", "seq 1", "true", "end", "end"}));
  LogWriter v;
  // The same fields written as the content of an enum variant. The title is present this time, so
  // the length is 3, and the empty list still logs its opening and its "end".
  ASSERT_TRUE(SETTINGS_FORM.write_variant(Settings{.width = 1, .title = "t", .flags = {}}, v, "E", 2, "Big"));
  EXPECT_EQ(v.log, (std::vector<std::string>{"struct variant 2 Big 3", "field width", "i1", "field title",
                                             "some", "str t", "field flags", "seq 0", "end", "end"}));
  LogWriter m;
  // The map is refused before an entry is written, and the writer's own message must come back
  // unchanged.
  EXPECT_EQ(serial::write(std::map<int, int>{{1, 2}}, m).error().message(), "no maps");
}

TEST(SerialForm, SerializeViewsAndTheirTable) {
  const std::tuple<serial::u8, std::string> value{7, "x"};
  LogWriter w;
  const serial::Serialize view = serial::Serialize::of(value);
  // The view points at the value and holds no copy, so the value has to outlive it.
  EXPECT_EQ(view.value(), &value);
  // The addresses are compared, not the contents: views of one type share a single table.
  EXPECT_EQ(&view.table(), (&serial::SERIALIZE_TABLE<std::tuple<serial::u8, std::string>>));
  ASSERT_TRUE(view.write(w));
  // The u8 goes through write_u64, hence "u7". The elements carry no entries of their own, just
  // those of their values.
  EXPECT_EQ(w.log, (std::vector<std::string>{"tuple 2", "u7", "str x", "end"}));
}

}  // namespace serial_test
