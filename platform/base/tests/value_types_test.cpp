/*
 * Pins down the edge cases of small value types: closed ranges, IP address text, UUID parsing and
 * small-string storage. The text tests mostly run tables of input and expected output, and print
 * the offending input when a UUID case fails. Several UUID checks feed one result into the next,
 * so a broken parser shows up in more than one expectation.
 */
#include <platform/base/range.hpp>
#include <platform/base/smol_str.hpp>
#include <platform/base/socket_addr.hpp>
#include <platform/base/uuid.hpp>

#include <gtest/gtest.h>

#include <string>

namespace value_types_test {

using namespace platform::base;

// Turns eight 16-bit groups into sixteen bytes in network order, high byte first, so the tables
// can be written the way addresses are read: 0x2001 becomes 0x20, 0x01.
std::array<std::uint8_t, 16> v6(std::array<std::uint16_t, 8> groups) {
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  return out;
}

// Both ends belong to a closed range; an exhausted one holds nothing.
TEST(RangeInclusive, EndsBelongAndExhaustedHoldsNothing) {
  const RangeInclusive<float> unit{0.0F, 1.0F};
  EXPECT_TRUE(unit.contains(0.0F));
  EXPECT_TRUE(unit.contains(1.0F));
  EXPECT_FALSE(unit.contains(1.5F));
  EXPECT_FALSE(unit.is_empty());

  const RangeInclusive<float> point{2.0F, 2.0F};
  EXPECT_TRUE(point.contains(2.0F));
  EXPECT_FALSE(point.is_empty());
  // The third value marks the range as exhausted. The ends are those of `point`, yet it contains
  // nothing, and the flag takes part in equality.
  const RangeInclusive<float> spent{2.0F, 2.0F, true};
  EXPECT_FALSE(spent.contains(2.0F));
  EXPECT_TRUE(spent.is_empty());
  EXPECT_NE(point, spent);

  // Reversed ends make a range empty without the flag being set.
  EXPECT_TRUE((RangeInclusive<float>{3.0F, 1.0F}.is_empty()));
}

TEST(Ipv6Text, CompressesTheLongestZeroRun) {
  // The cases cover a run at either end, a lone zero that stays "0", and a tie: in 1,0,0,2,0,0,3,4
  // both runs are two long and the first is compressed. An IPv4-mapped address ends in dotted
  // decimal, and hex digits come out in lower case without leading zeros.
  const struct {
    std::array<std::uint16_t, 8> groups;
    std::string_view want;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
      {{1, 0, 0, 2, 0, 0, 3, 4}, "1::2:0:0:3:4"},
      {{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, "::ffff:1.2.3.4"},
      {{0xABCD, 0, 0, 0, 0, 0, 0, 0x00EF}, "abcd::ef"},
  };
  for (const auto& c : cases) EXPECT_EQ(ipv6_text(v6(c.groups)), c.want);

  // The last value, 2, is the scope and prints after "%" inside the brackets; the 0 before it
  // leaves no trace in the text.
  SocketAddrV6 scoped{v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 443, 0, 2};
  EXPECT_EQ(SocketAddr(scoped).to_string(), "[fe80::1%2]:443");
  EXPECT_EQ(SocketAddr(SocketAddrV4{{10, 0, 0, 255}, 0}).to_string(), "10.0.0.255:0");
}

TEST(UuidText, HyphenatedRoundTripAndRejects) {
  const std::string text = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  std::optional<Uuid> parsed = Uuid::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hyphenated(), text);
  // Case is lost in parsing, so upper-case input equals the id read from lower-case text.
  EXPECT_EQ(Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8"), parsed);
  // In order: empty text, a last digit that is not hexadecimal, a wrong separator, and one
  // character too few.
  for (std::string_view bad : {"", "67e55044-10b1-426f-9247-bb680e5fe0cg", "67e55044-10b1-426f-9247_bb680e5fe0c8",
                               "67e55044-10b1-426f-9247-bb680e5fe0c"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  // The nil id yields no value; any other id would be wrapped and handed back unchanged by `get`.
  EXPECT_FALSE(NonNilUuid::make(Uuid::nil()));
  EXPECT_EQ(NonNilUuid::make(*parsed)->get(), *parsed);
  EXPECT_EQ(Uuid::from_u128(parsed->as_u128()), *parsed);
}

// Every text form names the same id; anything off by one character in length,
// digit, separator, brace or prefix names none.
TEST(UuidText, ParsesEveryTextFormAndNothingElse) {
  // Built from two integers, so the expected id does not depend on the parser under test. The
  // first sixteen digits are the high half.
  const Uuid want = Uuid::from_u128((static_cast<UuidBits>(0x67e5504410b1426fULL) << 64) | 0x9247bb680e5fe0c8ULL);
  for (std::string_view good : {
           "67e5504410b1426f9247bb680e5fe0c8",
           "67E5504410b1426F9247bB680E5fE0C8",
           "67e55044-10b1-426f-9247-bb680e5fe0c8",
           "67e55044-10B1-426f-9247-BB680e5fe0C8",
           "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
           "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
           "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
           "urn:uuid:67E55044-10b1-426F-9247-bb680E5FE0C8",
       }) {
    // An empty optional never equals an id, so a rejected form fails here too.
    EXPECT_EQ(Uuid::parse(good), want) << good;
  }
  // Many of these have the exact length of an accepted form, so a length check alone would let
  // them through: 32 digits plus "abcd" are 36 characters, as many as the hyphenated form has.
  for (std::string_view bad : {
           // one character short or long
           "67e5504410b1426f9247bb680e5fe0c", "67e5504410b1426f9247bb680e5fe0c80",
           "67e55044-10b1-426f-9247-bb680e5fe0c80", "{67e55044-10b1-426f-9247-bb680e5fe0c}",
           "{67e55044-10b1-426f-9247-bb680e5fe0c80}", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c",
           "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c80",
           // a digit that is not hexadecimal, in each form
           "67e5504410b1426f9247bb680e5fe0cg", "67e55044-10b1-426f-9247-bb680e5fe0c ",
           "{67e55044-10b1-426f-9247-bb680e5fe0x8}", "urn:uuid:+7e55044-10b1-426f-9247-bb680e5fe0c8",
           // hyphens where digits go, and groups out of place
           "67e5504410b1426f9247bb680e5fe0c8abcd", "67e5504-410b1-426f-9247-bb680e5fe0c8",
           "67e55044-10b1-426f9-247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe-c8",
           // braces and prefixes that are wrong, missing or around the simple form
           "(67e55044-10b1-426f-9247-bb680e5fe0c8)", "{67e55044-10b1-426f-9247-bb680e5fe0c8{",
           "67e55044-10b1-426f-9247-bb680e5fe0c8}{", "{67e5504410b1426f9247bb680e5fe0c8}",
           "{{67e55044-10b1-426f-9247-bb680e5fe0c8}", "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
           "urn:uid::67e55044-10b1-426f-9247-bb680e5fe0c8", "uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
           "urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}",
           "urn:uuid:-67e55044-10b1-426f-9247-bb680e5fe0c", "uuid:urn:67e55044-10b1-426f-9247-bb680e5fe0c8",
       }) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  // Bytes outside ASCII and an embedded NUL are not digits.
  for (char odd : {'\0', '\xc3', '\x7f'}) {
    std::string text = "67e5504410b1426f9247bb680e5fe0c8";
    // The string keeps its length of 32 even with a NUL inside, so the digit check has to reject
    // it.
    text[16] = odd;
    EXPECT_FALSE(Uuid::parse(text)) << static_cast<int>(odd);
  }
}

TEST(SmolStrStorage, ShortInlineLongShared) {
  const SmolStr short_text("abc");
  EXPECT_FALSE(short_text.is_heap_allocated());
  // One character over the inline capacity forces shared storage, and copying then shares the
  // buffer instead of duplicating the text.
  const SmolStr long_text(std::string(SmolStr::INLINE_CAPACITY + 1, 'x'));
  const SmolStr copy = long_text;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(copy.shares_storage_with(long_text));
  EXPECT_EQ(copy, long_text);
  // Exactly the capacity is the boundary case: no character may be lost.
  EXPECT_EQ(SmolStr(std::string(SmolStr::INLINE_CAPACITY, 'y')).view(),
            std::string(SmolStr::INLINE_CAPACITY, 'y'));
}

}  // namespace value_types_test
