/*
 * Tests the reading of server messages and version records from JSON, both the values and the
 * exact wording of errors. Most tests build a text with snapshot_with or player_with and pass it
 * to read_ok or read_error, which check the outcome and still return something comparable when
 * that check fails. Many expected errors hold a line and column, so a change in the length of a
 * literal or a helper's template moves them. The tests share no mutable state and can run in any
 * order.
 */
#include "ostrel_protocol/read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace read_test {

using namespace ostrel_protocol;

// Fields are in the order that the array form of a player uses, with numbers that a float holds
// exactly.
const char* const PLAYER =
    R"({"id":"p1","position":{"x":1.5,"y":10,"z":-300.25},"last_sequence":4,"yaw":0.5,"last_look_sequence":4,"avatar":"lorvin-human-vbnd-v01"})";

// Takes the players as JSON values joined by commas, without the brackets. The length of the fixed
// part matters: it puts 77 characters before the first player, and one error case below counts on
// that for its column.
std::string snapshot_with(const std::string& players) {
  return R"({"type":"snapshot","world_id":"w","tick":9,"door_angle":1.5707964,"players":[)" + players + "]}";
}

// On failure it records the error and returns a default message, so the calling test goes on and
// its own comparisons run too.
ServerMessage read_ok(const std::string& text) {
  auto message = read_server_message(text);
  EXPECT_TRUE(message.has_value()) << text << "\n -> " << (message ? "" : message.error().text);
  return message ? *message : ServerMessage{};
}

// An unexpected success gives an empty string, which then also fails the comparison with the
// expected error.
std::string read_error(const std::string& text) {
  auto message = read_server_message(text);
  EXPECT_FALSE(message.has_value()) << text;
  return message ? std::string() : message.error().text;
}

TEST(ProtocolRead, EveryServerMessage) {
  auto ok = read_ok(
      R"({"type":"ok","player_id":"p7","world_id":"kestry","version":{"protocol_version":3,"minimum_client_version":1,"server_version":"s 1","layout_revision":1,"catalog_revision":1}})");
  // Stops here on a wrong alternative, since std::get would throw.
  ASSERT_TRUE(std::holds_alternative<ServerMessage::Ok>(ok.value));
  EXPECT_EQ(std::get<ServerMessage::Ok>(ok.value),
            (ServerMessage::Ok{"p7", "kestry", VersionInfo{3, 1, "s 1", 1, 1}}));

  EXPECT_EQ(read_ok(R"({"type":"update_required","protocol_version":4,"minimum_client_version":5})").value,
            (ServerMessage{ServerMessage::UpdateRequired{4, 5}}.value));
  EXPECT_EQ(read_ok(R"({"type":"error","code":"full"})").value,
            (ServerMessage{ServerMessage::Error{"full"}}.value));

  // The same player twice: a repeated id is not refused, and both entries stay in the list.
  auto snapshot = read_ok(snapshot_with(std::string(PLAYER) + "," + PLAYER));
  const auto& s = std::get<ServerMessage::Snapshot>(snapshot.value);
  EXPECT_EQ(s.world_id, "w");
  EXPECT_EQ(s.tick, 9u);
  EXPECT_EQ(s.door_angle, 1.5707964f);
  ASSERT_EQ(s.players.size(), 2u);
  EXPECT_EQ(s.players[0],
            (PlayerState{"p1", {1.5f, 10.0f, -300.25f}, 4, 0.5f, 4, AvatarId::LorvinHumanVbndV01}));
}

TEST(ProtocolRead, MembersInAnyOrderUnknownMembersAndWhitespace) {
  const auto declared = read_ok(snapshot_with(PLAYER));
  // The players come before the type member, so the fields must be kept or found again once the
  // tag is known.
  const std::string shuffled = R"({"players":[)" + std::string(PLAYER) +
                               R"(],"door_angle":1.5707964,"type":"snapshot","tick":9,"world_id":"w"})";
  EXPECT_EQ(read_ok(shuffled), declared);
  const std::string extras =
      R"( {"type":"snapshot","extra":{"a":[1,{"b":null}],"c":"d"},"world_id":"w","tick":9,"door_angle":1.5707964,)"
      R"("players":[{"id":"p1","more":[[]],"position":{"x":1.5,"y":10,"z":-300.25,"w":true},"last_sequence":4,)"
      R"("yaw":0.5,"last_look_sequence":4,"avatar":"lorvin-human-vbnd-v01"}]})"
      "\r\n\t ";
  EXPECT_EQ(read_ok(extras), declared);

  // Escaped names and values before the tag.
  EXPECT_EQ(read_ok(R"({"c\u006fde":"a\nb","\u0074ype":"error"})").value,
            (ServerMessage{ServerMessage::Error{"a\nb"}}.value));

  const auto empty = read_ok(R"({"type":"snapshot","world_id":"w","tick":0,"door_angle":0,"players":[]})");
  EXPECT_TRUE(std::get<ServerMessage::Snapshot>(empty.value).players.empty());

  // An integer angle reads as a float; any number is rounded once to the nearest float.
  auto angle = [](const std::string& text) {
    // The number is spliced in as text, so the reader sees all its digits. The last case needs
    // that: it lies just above 1 + 2^-24, the midpoint between 1 and the next float. Through a
    // double the tail is lost, the tie goes to even and the result is 1.0; a single rounding gives
    // 1.00000012.
    auto m =
        read_ok(R"({"type":"snapshot","world_id":"w","tick":0,"door_angle":)" + text + R"(,"players":[]})");
    return std::get<ServerMessage::Snapshot>(m.value).door_angle;
  };
  EXPECT_EQ(angle("1"), 1.0f);
  EXPECT_EQ(angle("-2.5e-1"), -0.25f);
  // 1e39 is above the largest float, about 3.4e38, and gives infinity, not an error.
  EXPECT_EQ(angle("1e39"), std::numeric_limits<float>::infinity());
  // Far below the smallest subnormal float, about 1.4e-45, so it becomes zero.
  EXPECT_EQ(angle("1e-60"), 0.0f);
  // Halfway between two floats as a double would round twice; from the text it rounds once.
  EXPECT_EQ(angle("1.00000005960464477539062500001"), 1.00000012f);
}

// In the array form the tag comes first and the fields follow by position, without names. Nested
// records may be arrays too, down to the position inside a player.
TEST(ProtocolRead, ArrayFormsOfMessagesAndRecords) {
  EXPECT_EQ(read_ok(R"(["error","full"])").value, (ServerMessage{ServerMessage::Error{"full"}}.value));
  const auto from_arrays =
      read_ok(R"(["snapshot","w",9,1.5707964,[["p1",[1.5,10,-300.25],4,0.5,4,"lorvin-human-vbnd-v01"]]])");
  EXPECT_EQ(from_arrays, read_ok(snapshot_with(PLAYER)));
  // Three of the five version elements are enough, because the two revisions at the end default to
  // 0. Two elements are refused in the error cases below.
  auto ok = read_ok(R"(["ok","p","w",[3,3,"v"]])");
  EXPECT_EQ(std::get<ServerMessage::Ok>(ok.value).version, (VersionInfo{3, 3, "v", 0, 0}));
}

// The object form holds the name as its single key, with null or an empty object as the value. An
// unknown name would be an error, so a successful read with one player is proof enough here.
TEST(ProtocolRead, AvatarAsTextOrOneMemberObject) {
  for (const char* avatar : {R"("lorvin-human-vbnd-v01")", R"({"lorvin-human-vbnd-v01":null})",
                             R"({"lorvin-human-vbnd-v01":{}})"}) {
    const std::string player =
        R"({"id":"p","position":[0,0,0],"last_sequence":0,"yaw":0,"last_look_sequence":0,"avatar":)" +
        std::string(avatar) + "}";
    auto m = read_ok(snapshot_with(player));
    EXPECT_EQ(std::get<ServerMessage::Snapshot>(m.value).players.size(), 1u) << avatar;
  }
}

// Protocol 3 and a minimum of 0 pass is_compatible, so it is the zero revisions that make it
// return false. A server that leaves them out is therefore refused by the version check, not by
// the reader.
TEST(ProtocolRead, VersionWithoutRevisionsReadsAsZeroAndIsIncompatible) {
  auto ok = read_ok(
      R"({"type":"ok","player_id":"p","world_id":"w","version":{"protocol_version":3,"minimum_client_version":0,"server_version":"v"}})");
  const auto& version = std::get<ServerMessage::Ok>(ok.value).version;
  EXPECT_EQ(version, (VersionInfo{3, 0, "v", 0, 0}));
  EXPECT_FALSE(is_compatible(version));
}

// The error is compared as a whole, position included where there is one.
struct ErrorCase {
  std::string text;
  std::string error;
};

// Replaces the value of one field in a valid player. The field must be one of those in the
// template; the value is raw JSON and may be malformed on purpose.
std::string player_with(const std::string& field, const std::string& value) {
  std::string p =
      R"({"id":"p","position":{"x":0,"y":0,"z":0},"last_sequence":0,"yaw":0,"last_look_sequence":0,"avatar":"lorvin-human-vbnd-v01"})";
  // With its quotes and colon the key cannot match the tail of a longer name.
  const std::string key = "\"" + field + "\":";
  const std::size_t at = p.find(key) + key.size();
  // Finds the first comma or brace after the old value. For yaw the value is the 0 at index 65 and
  // the comma at 66 ends it. A value that is itself an object is skipped up to its closing brace
  // first, or the commas inside position would end it too early.
  const std::size_t end = p.find_first_of(",}", p[at] == '{' ? p.find('}', at) + 1 : at);
  return p.substr(0, at) + value + p.substr(end);
}

// These faults keep the message type from being settled or break the JSON itself, and their errors
// name a place in the text.
TEST(ProtocolRead, ErrorsOfTheMessageShapeCarryThePosition) {
  // Columns count from 1 and mostly point at the last character read. In {"type":"hello"} the
  // closing quote of the value is character 15; a repeated type is reported at the end of its
  // second key, 16 + 6 = 22. A sequence is reported at its opening bracket, and an early end one
  // past the text: 26 characters give column 27.
  const ErrorCase cases[] = {
      {"null", "invalid type: null, expected internally tagged enum ServerMessage at line 1 column 4"},
      {" true",
       "invalid type: boolean `true`, expected internally tagged enum ServerMessage at line 1 column 5"},
      {"12", "invalid type: integer `12`, expected internally tagged enum ServerMessage at line 1 column 2"},
      {"\"x\"",
       "invalid type: string \"x\", expected internally tagged enum ServerMessage at line 1 column 3"},
      {R"({"type":"hello"})",
       "unknown variant `hello`, expected one of `ok`, `update_required`, `snapshot`, `error` at line 1 "
       "column 15"},
      {R"({"type":"OK"})",
       "unknown variant `OK`, expected one of `ok`, `update_required`, `snapshot`, `error` at line 1 column "
       "12"},
      {R"({"type":"error","type":"error","code":"x"})", "duplicate field `type` at line 1 column 22"},
      {R"({"code":"x"})", "missing field `type` at line 1 column 12"},
      {"{\n\"code\":\"x\"\n}", "missing field `type` at line 3 column 1"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"type":["ok"]})", "invalid type: sequence, expected variant identifier at line 1 column 9"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"(["hello"])",
       "unknown variant `hello`, expected one of `ok`, `update_required`, `snapshot`, `error` at line 1 "
       "column 8"},
      // A second value, a broken text anywhere, even in a member that would be ignored.
      {R"({"type":"error","code":"x"} {})", "trailing characters at line 1 column 29"},
      {R"({"type":"error","code":"x","junk":[1,2}})", "expected `,` or `]` at line 1 column 39"},
      {R"({"type":"error","code":"x")", "EOF while parsing an object at line 1 column 27"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {R"({"type":"error","code":"x",})", "trailing comma at line 1 column 28"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// Once the type is known, a wrong, missing or repeated field is reported without a place. Broken
// JSON, a number out of range and a repeated type still carry one.
TEST(ProtocolRead, ErrorsOfTheFieldsCarryNoPosition) {
  // Left open after the version key: each case adds the version value and the closing brace.
  const std::string ok_head = R"({"type":"ok","player_id":"p","world_id":"w","version":)";
  // The integer limits are tried one past the end: 4294967296 is 2^32 and 18446744073709551616 is
  // 2^64. A fraction or exponent makes a number floating point even when its value is whole, so
  // 5.0 and 1e2 are refused. Array lengths leave out the tag, so ["error"] has length 0, and too
  // few elements are worded differently from too many.
  const ErrorCase cases[] = {
      {R"({"type":"snapshot","world_id":"w","door_angle":0,"players":[]})", "missing field `tick`"},
      {R"({"type":"snapshot","world_id":"w","door_angle":0})", "missing field `tick`"},
      {R"({"type":"snapshot","world_id":"w","tick":1,"tick":2,"door_angle":0,"players":[]})",
       "duplicate field `tick`"},
      {R"({"type":"snapshot","world_id":"w","tick":5.0,"door_angle":0,"players":[]})",
       "invalid type: floating point `5.0`, expected u64"},
      {R"({"type":"snapshot","world_id":"w","tick":-1,"door_angle":0,"players":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"snapshot","world_id":"w","tick":18446744073709551616,"door_angle":0,"players":[]})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"type":"snapshot","world_id":"w","tick":-99999999999999999999,"door_angle":0,"players":[]})",
       "invalid value: integer `-99999999999999999999`, expected u64"},
      {R"({"type":"snapshot","world_id":"w","tick":1e400,"door_angle":0,"players":[]})",
       "number out of range at line 1 column 42"},
      {R"({"type":"snapshot","world_id":"w","tick":"5","door_angle":0,"players":[]})",
       "invalid type: string \"5\", expected u64"},
      {R"({"type":"snapshot","world_id":"w","tick":1,"door_angle":true,"players":[]})",
       "invalid type: boolean `true`, expected f32"},
      {R"({"type":"snapshot","world_id":7,"tick":1,"door_angle":0,"players":[]})",
       "invalid type: integer `7`, expected a string"},
      {R"({"type":"snapshot","world_id":"w","tick":1,"door_angle":0,"players":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"type":"snapshot","world_id":"w","tick":1,"door_angle":0,"players":[1]})",
       "invalid type: integer `1`, expected struct PlayerState"},
      {R"({"type":"update_required","protocol_version":4294967296,"minimum_client_version":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"update_required","protocol_version":4294967295,"minimum_client_version":1e2})",
       "invalid type: floating point `100.0`, expected u32"},
      {R"({"type":"error","code":null})", "invalid type: null, expected a string"},
      {R"({"type":"error","code":[]})", "invalid type: sequence, expected a string"},
      {ok_head + R"({"protocol_version":3,"server_version":"v"}})", "missing field `minimum_client_version`"},
      {ok_head + R"(7})", "invalid type: integer `7`, expected struct VersionInfo"},
      {ok_head + R"([3,3]})", "invalid length 2, expected struct VersionInfo with 5 elements"},
      {ok_head + R"([3,3,"v",1,1,1]})", "invalid length 6, expected 5 elements in sequence"},
      {R"(["error"])", "invalid length 0, expected struct variant ServerMessage::Error with 1 element"},
      {R"(["error","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["ok","p"])", "invalid length 1, expected struct variant ServerMessage::Ok with 3 elements"},
      {R"(["update_required",1])",
       "invalid length 1, expected struct variant ServerMessage::UpdateRequired with 2 elements"},
      {R"(["snapshot","w",1,0])",
       "invalid length 3, expected struct variant ServerMessage::Snapshot with 4 elements"},
      {snapshot_with(R"(["p",[0,0,0],0,0,0])"),
       "invalid length 5, expected struct PlayerState with 6 elements"},
      {snapshot_with(player_with("position", "[0,0]")),
       "invalid length 2, expected struct Position with 3 elements"},
      {snapshot_with(player_with("position", "[0,0,0,0]")),
       "invalid length 4, expected 3 elements in sequence"},
      {snapshot_with(player_with("position", R"({"x":0,"y":0})")), "missing field `z`"},
      {snapshot_with(player_with("position", R"({"x":0,"x":0})")), "duplicate field `x`"},
      {snapshot_with(player_with("position", "\"here\"")),
       "invalid type: string \"here\", expected struct Position"},
      {snapshot_with(player_with("yaw", "-1.5e-7")) + "x", "trailing characters at line 1 column 209"},
      {snapshot_with(player_with("last_sequence", "-5")), "invalid value: integer `-5`, expected u64"},
      {snapshot_with(player_with("avatar", "\"other\"")),
       "unknown variant `other`, expected `lorvin-human-vbnd-v01`"},
      {snapshot_with(player_with("avatar", "5")), "invalid type: integer `5`, expected string or map"},
      {snapshot_with(player_with("avatar", "[]")), "invalid type: sequence, expected string or map"},
      {snapshot_with(player_with("avatar", "{}")), "invalid value: map, expected map with a single key"},
      {snapshot_with(player_with("avatar", R"({"lorvin-human-vbnd-v01":null,"b":null})")),
       "invalid value: map, expected map with a single key"},
      {snapshot_with(player_with("avatar", R"({"other":null})")),
       "unknown variant `other`, expected `lorvin-human-vbnd-v01`"},
      {snapshot_with(player_with("avatar", R"({"lorvin-human-vbnd-v01":5})")),
       "invalid type: integer `5`, expected unit"},
      {snapshot_with(player_with("avatar", R"({"lorvin-human-vbnd-v01":{"a":1}})")),
       "invalid type: map, expected unit"},
      // The first fault in reading order wins; a later broken text wins over it.
      {R"({"type":"snapshot","world_id":1,"tick":-1,"door_angle":0,"players":[]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"tick":-1,"type":"snapshot","world_id":1,"door_angle":0,"players":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"snapshot","tick":-1,"players":[1,],"door_angle":0})",
       "trailing comma at line 1 column 43"},
      {R"({"type":"snapshot","tick":-1,"type":"error"})", "duplicate field `type` at line 1 column 35"},
      {R"({"type":"error","code":5} x)", "invalid type: integer `5`, expected a string"},
  };
  // The last case marks the limit of the rule on broken text: characters after the closing brace
  // do not replace a field error found inside the object, so the 5 is reported and not the x.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// Builds balanced arrays: a depth of 2 around 1 gives [[1]].
std::string nested(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Ignored members count towards the depth as well, whether they come before or after the tag.
TEST(ProtocolRead, NestingLimitHoldsInEveryMember) {
  // The message object is level 1.
  const std::string head = R"({"type":"error","code":"x","ignored":)";
  // 1 + 126 = 127 levels still read. One more is refused at the bracket that goes too deep: 37
  // characters of head plus 127 brackets give column 164.
  EXPECT_TRUE(read_server_message(head + nested(126, "") + "}").has_value());
  EXPECT_EQ(read_error(head + nested(127, "") + "}"), "recursion limit exceeded at line 1 column 164");
  EXPECT_EQ(read_error(R"({"ignored":)" + nested(127, "") + R"(,"type":"error","code":"x"})"),
            "recursion limit exceeded at line 1 column 138");
  EXPECT_EQ(read_error(nested(128, "")), "recursion limit exceeded at line 1 column 128");
  // 127 bare arrays stay within the limit, so the fault is now that the first element is not a
  // message name.
  EXPECT_EQ(read_error(nested(127, "")),
            "invalid type: sequence, expected variant identifier at line 1 column 2");
}

// Here field errors have a position too, unlike the same errors inside a message.
TEST(ProtocolRead, VersionInfoOnItsOwnCarriesThePositionOnEveryError) {
  // The text ends in a newline, which is accepted as trailing whitespace.
  auto version = read_version_info(
      R"({"protocol_version":3,"minimum_client_version":3,"server_version":"v","layout_revision":1,"catalog_revision":1}
)");
  ASSERT_TRUE(version.has_value());
  // Ties the test to the build's constants: protocol 3, both revisions 1 and a client version of
  // at least 3. Raising any of the first three means changing this text.
  EXPECT_TRUE(is_compatible(*version));
  const std::string bytes = R"([3,0,"v"])";
  // The span borrows the memory of bytes, which has to outlive the call.
  auto from_bytes = read_version_info(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(from_bytes.has_value());
  EXPECT_EQ(*from_bytes, (VersionInfo{3, 0, "v", 0, 0}));

  // A missing field is reported at the closing brace, here column 22, and a bad value at its last
  // character: -3 also ends in column 22, while "3" with its quotes ends in 23.
  const ErrorCase cases[] = {
      {R"({"protocol_version":3})", "missing field `minimum_client_version` at line 1 column 22"},
      {R"({"protocol_version":-3})", "invalid value: integer `-3`, expected u32 at line 1 column 22"},
      {R"({"protocol_version":"3"})", "invalid type: string \"3\", expected u32 at line 1 column 23"},
      {R"({"protocol_version":3,"protocol_version":3})",
       "duplicate field `protocol_version` at line 1 column 40"},
      {R"([3,3])", "invalid length 2, expected struct VersionInfo with 5 elements at line 1 column 5"},
      {R"(null)", "invalid type: null, expected struct VersionInfo at line 1 column 4"},
      {R"([3,3,"v"] [])", "trailing characters at line 1 column 11"},
      {"<html>", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = read_version_info(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().text, c.error) << c.text;
  }
}

// The first part expects failure, the second just that both readers return, the last a full read.
TEST(ProtocolRead, HostileFramesFailCleanly) {
  // Every prefix of a valid message fails; random bytes and mutations never crash.
  const std::string valid = snapshot_with(std::string(PLAYER) + "," + PLAYER);
  // Stops one short of the whole text, which would succeed. Length 0 covers the empty text.
  for (std::size_t n = 0; n < valid.size(); ++n)
    EXPECT_FALSE(read_server_message(valid.substr(0, n)).has_value());
  // The fixed seed gives the same edits on every run, so a crash can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text = valid;
    for (int k = 0; k < 3; ++k) {
      // The literal has 17 characters before its terminator; the modulus must change with it. They
      // are mostly JSON syntax, plus a control character and a byte that UTF-8 does not allow. An
      // edit may put back what was there, so a text can stay valid and the results are not
      // checked.
      text[random() % text.size()] = static_cast<char>("{}[],:\"\\0-e.tn \x01\xff"[random() % 17]);
    }
    (void)read_server_message(text);
    (void)read_version_info(text);
  }
  // A huge player list reads in one pass.
  std::string many;
  // No comma before the first player, since an empty element would be broken JSON.
  for (int i = 0; i < 20000; ++i) many += (i ? "," : "") + std::string(PLAYER);
  auto big = read_server_message(snapshot_with(many));
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(std::get<ServerMessage::Snapshot>(big->value).players.size(), 20000u);
}

}  // namespace read_test
