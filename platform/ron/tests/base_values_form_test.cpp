/*
 * Checks how the base value types look as RON text, that they read back equal, and which messages
 * bad input gives. The helpers turn a result or an error into a plain string, so most expectations
 * are tables of text pairs. Writing uses the compact form, which keeps the expected strings free
 * of layout.
 */
#include "platform/ron/reader.hpp"
#include "platform/ron/writer.hpp"
#include "platform/serial/base_values.hpp"
#include "platform/serial/path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace base_values_form_test {

namespace ron = platform::ron;
namespace base = platform::base;
using base::Duration;

template <class T>
std::string compact(const T& value) {
  auto text = ron::to_text(value, ron::WriteOptions{.pretty = false, .struct_names = true});
  // The prefix lets a failed write sit in the same table as good output without being mistaken for
  // it.
  return text ? *text : "<error> " + text.error().message();
}

template <class T>
std::string read_error(std::string_view text) {
  auto r = ron::from_text<T>(text);
  // A read that succeeds by mistake yields "<read>", which matches none of the expected messages.
  return r ? "<read>" : r.error().message();
}

// The two constants are the upper and lower 64 bits, and they spell the same hex digits as the
// text form used in the tests.
const base::Uuid SAMPLE_UUID =
    base::Uuid::from_u128((static_cast<base::UuidBits>(0x67e5504410b1426fULL) << 64) | 0x9247bb680e5fe0c8ULL);

TEST(BaseValueForms, WriteTheirOwnShapes) {
  // The OS string holds a byte that is not UTF-8 and is written as numbers, 97 for `a` and 255 for
  // the other. The path ending in C3, a lead byte with nothing after it, has to fail instead.
  const std::pair<std::string, std::string> cases[] = {
      {compact(*base::NonZero<unsigned char>::make(7)), "7"},
      {compact(*base::NonZero<long long>::make(-3)), "-3"},
      {compact(base::NodeIndex{12}), "12"},
      {compact(SAMPLE_UUID), "\"67e55044-10b1-426f-9247-bb680e5fe0c8\""},
      {compact(base::SmolStr("hi")), "\"hi\""},
      {compact(base::CowStr::borrowed("lit")), "\"lit\""},
      {compact(base::OsString(std::string("a\xff"))), "Unix([97,255])"},
      {compact(base::SocketAddr(base::SocketAddrV4{{127, 0, 0, 1}, 8787})), "\"127.0.0.1:8787\""},
      {compact(Duration(5, 7)), "Duration(secs:5,nanos:7)"},
      {compact(Duration::MAX), "Duration(secs:18446744073709551615,nanos:999999999)"},
      {compact(std::filesystem::path("a/b.txt")), "\"a/b.txt\""},
      {compact(std::filesystem::path("bad\xc3")), "<error> path contains invalid UTF-8 characters"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(BaseValueForms, ReadBack) {
  EXPECT_EQ(ron::from_text<base::NonZero<unsigned short>>("1").value().get(), 1);
  EXPECT_EQ(ron::from_text<base::Uuid>("\"67e55044-10b1-426f-9247-bb680e5fe0c8\"").value(), SAMPLE_UUID);
  // Text in files may use any of the UUID text forms.
  for (std::string_view form : {"\"67E5504410B1426F9247BB680E5FE0C8\"", "\"{67e55044-10b1-426f-9247-bb680e5fe0c8}\"",
                                "\"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8\""}) {
    EXPECT_EQ(ron::from_text<base::Uuid>(form).value(), SAMPLE_UUID) << form;
  }
  EXPECT_EQ(ron::from_text<base::NonNilUuid>(compact(SAMPLE_UUID)).value().get(), SAMPLE_UUID);
  EXPECT_EQ(ron::from_text<base::SmolStr>("\"x\"").value().view(), "x");
  // The value read owns its text, whereas the one in the writing test was borrowed.
  EXPECT_TRUE(ron::from_text<base::CowStr>("\"x\"").value().is_owned());
  // The length is given because the expected bytes start with NUL, where a plain C string would
  // end.
  EXPECT_EQ(ron::from_text<base::OsString>("Unix([0, 255])").value().bytes(), std::string_view("\0\xff", 2));
  // The struct name may be missing on input, although the compact writer puts it there.
  EXPECT_EQ(ron::from_text<Duration>("(secs: 5, nanos: 0)").value(), Duration::from_secs(5));
  // Nanoseconds past a second carry into the seconds.
  EXPECT_EQ(ron::from_text<Duration>("(secs: 1, nanos: 2000000001)").value(), Duration(3, 1));
  // The largest u32 carries 4 seconds and leaves 294967295 nanoseconds. The sum ends in 614, just
  // below the u64 maximum ending in 615, so it still fits.
  EXPECT_EQ(ron::from_text<Duration>("(secs: 18446744073709551610, nanos: 4294967295)").value(),
            Duration(18'446'744'073'709'551'614ull, 294'967'295));
  // Written and read back, with the lowest and highest port and an IPv6 address whose last field
  // is not zero.
  for (const base::SocketAddr& addr :
       {base::SocketAddr(base::SocketAddrV4{{10, 1, 2, 3}, 0}),
        base::SocketAddr(
            base::SocketAddrV6{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443, 0, 3}),
        base::SocketAddr(base::SocketAddrV6{{}, 65535, 0, 0})}) {
    EXPECT_EQ(ron::from_text<base::SocketAddr>(compact(addr)).value(), addr) << addr.to_string();
  }
}

TEST(BaseValueForms, RejectBadValues) {
  // The two overflow cases pass the range check of each field and fail in the carry: the maximum
  // plus 1 second, and a count ending in 612 plus 4, which is one past the maximum. The values
  // 4294967296 and 18446744073709551616 are one past u32 and u64, so there the field itself is
  // refused.
  const std::pair<std::string, std::string_view> cases[] = {
      {read_error<base::NonZero<unsigned char>>("0"), "invalid value: integer `0`, expected a non-zero u8"},
      {read_error<base::NonZero<int>>("0"), "invalid value: integer `0`, expected a non-zero i32"},
      {read_error<base::Uuid>("\"67e55044-10b1-426f\""),
       "UUID parsing failed: expected 32 hexadecimal digits, optionally grouped 8-4-4-4-12"},
      {read_error<base::NonNilUuid>("\"00000000-0000-0000-0000-000000000000\""),
       "invalid value: the nil UUID, expected a non-nil UUID"},
      {read_error<base::OsString>("Windows([1])"), "cannot deserialize Windows OS string on Unix"},
      {read_error<Duration>("(secs: 18446744073709551615, nanos: 1000000000)"),
       "overflow deserializing Duration"},
      {read_error<Duration>("(secs: 18446744073709551612, nanos: 4294967295)"),
       "overflow deserializing Duration"},
      {read_error<Duration>("(secs: -1, nanos: 0)"), "invalid value: integer `-1`, expected u64"},
      {read_error<Duration>("(secs: 0, nanos: 4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {read_error<Duration>("(secs: 18446744073709551616, nanos: 0)"),
       "invalid value: integer `18446744073709551616`, expected u64"},
      {read_error<Duration>("(secs: 1)"), "Unexpected missing field named `nanos` in `Duration`"},
      {read_error<Duration>("(secs: 1, nanos: 2"), "unexpected end of text, expected `,` or `)`"},
      {read_error<Duration>("(secs: 1.5, nanos: 0)"), "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
  // The counterpart to the overflow cases: 999999999 nanoseconds carry nothing, so the largest
  // seconds value is still accepted.
  EXPECT_EQ(ron::from_text<Duration>("(secs: 18446744073709551615, nanos: 999999999)").value(),
            Duration::MAX);
  // Each text breaks one part of the syntax, among them a missing octet, a missing port, a port
  // one past 65535, no colon after the bracket, and a sign before the port. All of them share one
  // message, so the loop names the failing text.
  for (std::string_view bad : {"\"1.2.3:80\"", "\"1.2.3.4\"", "\"1.2.3.4:65536\"", "\"[::1]80\"",
                               "\"[::1]:\"", "\"[zz::1]:80\"", "\"[::1%x]:80\"", "\"1.2.3.4:+80\"", "\"\""}) {
    EXPECT_EQ(read_error<base::SocketAddr>(bad), "invalid socket address syntax") << bad;
  }
}

}  // namespace base_values_form_test
