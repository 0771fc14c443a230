#include "platform/base/pass_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace platform::base {
namespace pass_hash_test {

// A 128-bit id whose word is the XOR of its halves, so that two ids with
// swapped halves give the same word and only equality tells them apart.
struct FoldedId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  [[nodiscard]] constexpr std::uint64_t hash_word() const noexcept { return high ^ low; }
  friend constexpr bool operator==(const FoldedId&, const FoldedId&) = default;
};

// The word type of a key need only be a 64-bit unsigned integer.
struct LongLongWord {
  unsigned long long word = 0;
  [[nodiscard]] unsigned long long hash_word() const noexcept { return word; }
};

// Counts how often its FixedHash is taken; every value hashes alike, so only
// equality separates them.
struct CountedKey {
  static inline int hashes = 0;
  std::string text;
  [[nodiscard]] std::uint64_t fixed_hash() const {
    ++hashes;
    return 7;
  }
  friend bool operator==(const CountedKey&, const CountedKey&) = default;
};

static_assert(std::is_invocable_v<NoOpHash, int> && std::is_invocable_v<NoOpHash, FoldedId> &&
              std::is_invocable_v<NoOpHash, LongLongWord>);
static_assert(!std::is_invocable_v<NoOpHash, double> && !std::is_invocable_v<NoOpHash, std::string>,
              "keys without a word of their own are not hashed by NoOpHash");

TEST(PassHash, NoOpHashIsTheKeysOwnWord) {
  constexpr NoOpHash hash;
  static_assert(hash(std::uint64_t{0x0123456789ABCDEF}) == 0x0123456789ABCDEF);
  EXPECT_EQ(hash(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(hash(std::uint8_t{200}), 200u);
  EXPECT_EQ(hash(std::int64_t{-1}), 0xFFFF'FFFF'FFFF'FFFFull);
  EXPECT_EQ(hash(std::int32_t{-2}), 0xFFFF'FFFF'FFFF'FFFEull) << "a negative key is sign-extended";
  EXPECT_EQ(hash(FoldedId{0xF0F0'0000'0000'0001, 0x0F0F'0000'0000'0003}), 0xFFFF'0000'0000'0002ull);
  EXPECT_EQ(hash(LongLongWord{42}), 42u);
}

TEST(PassHash, NoOpHashMapsFindEqualKeysOnly) {
  HashMap<FoldedId, int, NoOpHash> by_id;
  // Ids that share a word, and enough others to make the table grow.
  const FoldedId a{1, 2};
  const FoldedId swapped{2, 1};
  by_id.emplace(a, 1);
  by_id.emplace(swapped, 2);
  for (std::uint64_t i = 0; i < 200; ++i) by_id.emplace(FoldedId{i * 0x9E37'79B9'7F4A'7C15, ~i}, 100);
  ASSERT_EQ(by_id.size(), 202u);
  EXPECT_EQ(by_id.at(a), 1);
  EXPECT_EQ(by_id.at(swapped), 2);
  EXPECT_FALSE(by_id.contains(FoldedId{3, 0})) << "same word as a, another id";
  by_id.erase(a);
  EXPECT_FALSE(by_id.contains(a));
  EXPECT_EQ(by_id.at(swapped), 2);

  HashMap<std::int64_t, int, NoOpHash> by_integer{
      {-1, 1}, {0, 2}, {std::numeric_limits<std::int64_t>::min(), 3}};
  EXPECT_EQ(by_integer.at(-1), 1);
  EXPECT_EQ(by_integer.at(0), 2);
  EXPECT_EQ(by_integer.at(std::numeric_limits<std::int64_t>::min()), 3);
  EXPECT_FALSE(by_integer.contains(1));
}

TEST(PassHash, HashedKeepsTheFixedHashAndComparesValues) {
  const Hashed<std::string> name(std::string("player"));
  EXPECT_EQ(name.hash(), FixedHash<std::string>{}("player"));
  EXPECT_EQ(*name, "player");
  EXPECT_EQ(name->size(), 6u);
  EXPECT_EQ(&name.get(), &*name);
  EXPECT_EQ(name, Hashed<std::string>("player"));
  EXPECT_NE(name, Hashed<std::string>("Player"));
  // Equal hashes do not make equal values.
  EXPECT_NE(Hashed<CountedKey>(CountedKey{"a"}), Hashed<CountedKey>(CountedKey{"b"}));
  EXPECT_EQ(Hashed<CountedKey>(CountedKey{"a"}), Hashed<CountedKey>(CountedKey{"a"}));
}

TEST(PassHash, PassHashUsesTheStoredHashWithoutRehashing) {
  CountedKey::hashes = 0;
  const Hashed<CountedKey> a(CountedKey{"a"});
  const Hashed<CountedKey> b(CountedKey{"b"});
  ASSERT_EQ(CountedKey::hashes, 2);
  EXPECT_EQ(PassHash{}(a), a.hash());

  HashMap<Hashed<CountedKey>, int, PassHash> map;
  map.emplace(a, 1);
  map.emplace(b, 2);
  EXPECT_EQ(map.at(a), 1);
  EXPECT_EQ(map.at(b), 2);
  EXPECT_EQ(CountedKey::hashes, 2) << "inserting and finding reuse the stored hash";

  HashSet<Hashed<std::string>, PassHash> names;
  names.insert(Hashed<std::string>("x"));
  EXPECT_TRUE(names.contains(Hashed<std::string>("x")));
  EXPECT_FALSE(names.contains(Hashed<std::string>("y")));
}

}  // namespace pass_hash_test
}  // namespace platform::base
