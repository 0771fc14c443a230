#include "ostrel_protocol/read.hpp"

#include "platform/json/decimal.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace ostrel_protocol {

namespace {

namespace json = platform::json;
using json::Kind;
using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

constexpr std::array<std::string_view, 4> TAGS = {"ok", "update_required", "snapshot", "error"};
constexpr std::string_view TAG_LIST = "`ok`, `update_required`, `snapshot`, `error`";

// Field names of each record and message variant, in declared order.
constexpr std::array<std::string_view, 3> POSITION_FIELDS = {"x", "y", "z"};
constexpr std::array<std::string_view, 6> PLAYER_FIELDS = {"id",  "position",           "last_sequence",
                                                           "yaw", "last_look_sequence", "avatar"};
constexpr std::array<std::string_view, 5> VERSION_FIELDS = {
    "protocol_version", "minimum_client_version", "server_version", "layout_revision", "catalog_revision"};
// Fields of a version record that may be left out (they read as 0).
constexpr std::size_t VERSION_REQUIRED = 3;

struct Variant {
  std::span<const std::string_view> fields;
  std::string_view short_array;  // expected text of an array form with too few fields
};

constexpr std::array<std::string_view, 3> OK_FIELDS = {"player_id", "world_id", "version"};
constexpr std::array<std::string_view, 2> UPDATE_REQUIRED_FIELDS = {"protocol_version",
                                                                    "minimum_client_version"};
constexpr std::array<std::string_view, 4> SNAPSHOT_FIELDS = {"world_id", "tick", "door_angle", "players"};
constexpr std::array<std::string_view, 1> ERROR_FIELDS = {"code"};

constexpr std::array<Variant, 4> VARIANTS = {
    Variant{OK_FIELDS, "struct variant ServerMessage::Ok with 3 elements"},
    Variant{UPDATE_REQUIRED_FIELDS, "struct variant ServerMessage::UpdateRequired with 2 elements"},
    Variant{SNAPSHOT_FIELDS, "struct variant ServerMessage::Snapshot with 4 elements"},
    Variant{ERROR_FIELDS, "struct variant ServerMessage::Error with 1 element"},
};

std::size_t index_of(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return NONE;
}

// The shortest digits of `d` in positional notation, always with a point.
std::string float_text(double d) {
  if (d == 0.0) return std::signbit(d) ? "-0.0" : "0.0";
  const json::Decimal decimal = json::shortest_decimal(d);
  std::string out = decimal.negative ? "-" : "";
  json::append_positional(out, decimal);
  return out;
}

// A string shown in an error text: as a JSON string literal.
std::string quoted(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

std::string describe(const json::Number& n) {
  switch (n.kind) {
    case json::NumberKind::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case json::NumberKind::Negative:
      return fmt::format("integer `{}`", n.i);
    case json::NumberKind::Float:
      break;
  }
  return fmt::format("floating point `{}`", float_text(n.d));
}

// " at line L column C" for a reader that stopped just past `end`: C is the
// column of the last character it took.
std::string position_suffix(std::string_view text, std::size_t end) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, end - line_start);
}

// A value that breaks its field's rules: the text and where the reader was.
struct Fault {
  std::string text;
  std::size_t end = 0;
};

// Reads records field by field from a pull reader.
//
// Every read_* function returns false on a fault. In deferred mode (a whole
// message) a field fault is kept and reading goes on, so that a broken text
// later on still wins; the failed value, and every container around it, is
// consumed to its end. In immediate mode (a version record on its own) the
// first fault ends the read where it stands.
class Decoder {
 public:
  Decoder(json::Reader& reader, std::string_view text, bool deferred)
      : r_(&reader), text_(text), deferred_(deferred) {}

  // The text of the failure once a read has returned false.
  [[nodiscard]] ReadError error() const {
    if (syntax_) return ReadError{json::to_string(*syntax_)};
    if (fatal_) return ReadError{fatal_->text + position_suffix(text_, fatal_->end)};
    if (deferred_) return ReadError{fault_->text};
    return ReadError{fault_->text + position_suffix(text_, fault_->end)};
  }

  [[nodiscard]] bool failed_on_syntax() const noexcept { return syntax_.has_value(); }

  // The top-level value is neither an object nor an array.
  bool not_a_message(Kind kind) {
    std::size_t end = 0;
    auto found = take_found(kind, end, false);
    if (!found) return false;
    return fatal(fmt::format("invalid type: {}, expected internally tagged enum ServerMessage", *found), end);
  }

  bool read_tagged_object(ServerMessage& out) {
    if (!ok(r_->begin_object())) return false;
    std::size_t tag = NONE;
    // Members before "type", read as fields once the tag is known.
    struct Pending {
      std::string name;
      std::size_t begin;
      std::size_t end;
    };
    std::vector<Pending> pending;
    std::uint32_t seen = 0;
    bool failed = false;
    for (;;) {
      auto name = r_->next_member();
      if (!ok(name)) return false;
      if (!*name) break;
      if (**name == "type") {
        if (tag != NONE) return fatal("duplicate field `type`", r_->name_end());
        if (!read_tag(tag)) return false;
        start_variant(tag, out);
        for (const Pending& member : pending) {
          json::Reader part(text_.substr(member.begin, member.end - member.begin));
          json::Reader* const outer = r_;
          r_ = &part;
          const bool read = read_member(tag, member.name, seen, out);
          r_ = outer;
          if (!read) {
            failed = true;
            break;
          }
        }
        pending.clear();
        continue;
      }
      if (tag == NONE) {
        // The name must be copied first: skipping the value may reuse the
        // reader's buffer that holds an unescaped name.
        Pending member{std::string(**name), r_->offset(), 0};
        if (!ok(r_->skip_value())) return false;
        member.end = r_->offset();
        pending.push_back(std::move(member));
        continue;
      }
      if (failed) {
        if (!ok(r_->skip_value())) return false;
        continue;
      }
      if (!read_member(tag, **name, seen, out)) {
        if (syntax_) return false;
        failed = true;
      }
    }
    if (tag == NONE) return fatal("missing field `type`", r_->offset());
    if (failed) return false;
    const auto fields = VARIANTS[tag].fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if ((seen & (1u << i)) == 0) return fail(fmt::format("missing field `{}`", fields[i]), r_->offset());
    }
    return true;
  }

  bool read_tagged_array(ServerMessage& out) {
    if (!ok(r_->begin_array())) return false;
    auto first = r_->next_element();
    if (!ok(first)) return false;
    if (!*first) return fatal("missing field `type`", r_->offset());
    std::size_t tag = NONE;
    if (!read_tag(tag)) return false;
    start_variant(tag, out);
    const Variant& variant = VARIANTS[tag];
    std::size_t count = 0;
    bool failed = false;
    for (;;) {
      auto more = r_->next_element();
      if (!ok(more)) return false;
      if (!*more) break;
      if (!failed && count < variant.fields.size()) {
        if (!read_field(tag, count, out)) {
          if (syntax_) return false;
          failed = true;
        }
      } else if (!ok(r_->skip_value())) {
        return false;
      }
      ++count;
    }
    if (failed) return false;
    return check_length(count, variant.fields.size(), variant.fields.size(), variant.short_array);
  }

  bool read_version(VersionInfo& v) {
    return read_record(VERSION_FIELDS, VERSION_REQUIRED, "struct VersionInfo",
                       "struct VersionInfo with 5 elements", [&](std::size_t i) {
                         switch (i) {
                           case 0:
                             return read_u32(v.protocol_version);
                           case 1:
                             return read_u32(v.minimum_client_version);
                           case 2:
                             return read_string(v.server_version);
                           case 3:
                             return read_u32(v.layout_revision);
                           default:
                             return read_u32(v.catalog_revision);
                         }
                       });
  }

 private:
  template <class T>
  bool ok(const Expected<T, json::Error>& result) {
    if (result) return true;
    syntax_ = result.error();
    return false;
  }

  bool fail(std::string text, std::size_t end) {
    if (!fault_) fault_ = Fault{std::move(text), end};
    return false;
  }

  bool fatal(std::string text, std::size_t end) {
    fatal_ = Fault{std::move(text), end};
    return false;
  }

  // After a fault inside a container that was opened at `depth`: when reading
  // goes on, consume the rest of it (first the member value the reader stands
  // before, if any).
  bool abandon(std::size_t depth, bool value_pending) {
    if (syntax_ || !deferred_) return false;
    if (value_pending && !ok(r_->skip_value())) return false;
    ok(r_->close_to(depth));
    return false;
  }

  // Consumes the value at the reader and names it as an error text does.
  // Arrays and objects are only consumed when `consume` is set.
  std::optional<std::string> take_found(Kind kind, std::size_t& end, bool consume) {
    std::string found;
    switch (kind) {
      case Kind::Null:
        if (!ok(r_->read_null())) return std::nullopt;
        found = "null";
        break;
      case Kind::Bool: {
        auto b = r_->read_bool();
        if (!ok(b)) return std::nullopt;
        found = *b ? "boolean `true`" : "boolean `false`";
        break;
      }
      case Kind::Number: {
        auto n = r_->read_number();
        if (!ok(n)) return std::nullopt;
        found = describe(*n);
        break;
      }
      case Kind::String: {
        auto s = r_->read_string();
        if (!ok(s)) return std::nullopt;
        found = "string " + quoted(*s);
        break;
      }
      case Kind::Array:
      case Kind::Object:
        // The reader stops on the opening bracket.
        end = r_->offset() + 1;
        if (consume && !ok(r_->skip_value())) return std::nullopt;
        return kind == Kind::Array ? "sequence" : "map";
    }
    end = r_->offset();
    return found;
  }

  bool wrong_kind(Kind kind, std::string_view expected) {
    std::size_t end = 0;
    auto found = take_found(kind, end, deferred_);
    if (!found) return false;
    return fail(fmt::format("invalid type: {}, expected {}", *found, expected), end);
  }

  bool read_tag(std::size_t& tag) {
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    if (*kind != Kind::String) {
      // Read through first: a broken or too deep value is the fault to report.
      std::size_t end = 0;
      auto found = take_found(*kind, end, true);
      if (!found) return false;
      return fatal(fmt::format("invalid type: {}, expected variant identifier", *found), end);
    }
    auto text = r_->read_string();
    if (!ok(text)) return false;
    tag = index_of(TAGS, *text);
    if (tag == NONE) {
      return fatal(fmt::format("unknown variant `{}`, expected one of {}", *text, TAG_LIST), r_->offset());
    }
    return true;
  }

  static void start_variant(std::size_t tag, ServerMessage& out) {
    switch (tag) {
      case 0:
        out.value.emplace<ServerMessage::Ok>();
        break;
      case 1:
        out.value.emplace<ServerMessage::UpdateRequired>();
        break;
      case 2:
        out.value.emplace<ServerMessage::Snapshot>();
        break;
      default:
        out.value.emplace<ServerMessage::Error>();
        break;
    }
  }

  // A member of a message object, the reader before its value.
  bool read_member(std::size_t tag, std::string_view name, std::uint32_t& seen, ServerMessage& out) {
    const std::size_t i = index_of(VARIANTS[tag].fields, name);
    if (i == NONE) return ok(r_->skip_value());
    if ((seen & (1u << i)) != 0) {
      fail(fmt::format("duplicate field `{}`", name), r_->name_end());
      return abandon(r_->depth(), true);
    }
    seen |= 1u << i;
    return read_field(tag, i, out);
  }

  bool read_field(std::size_t tag, std::size_t i, ServerMessage& out) {
    switch (tag) {
      case 0: {
        auto& m = std::get<ServerMessage::Ok>(out.value);
        if (i == 0) return read_string(m.player_id);
        if (i == 1) return read_string(m.world_id);
        return read_version(m.version);
      }
      case 1: {
        auto& m = std::get<ServerMessage::UpdateRequired>(out.value);
        return read_u32(i == 0 ? m.protocol_version : m.minimum_client_version);
      }
      case 2: {
        auto& m = std::get<ServerMessage::Snapshot>(out.value);
        if (i == 0) return read_string(m.world_id);
        if (i == 1) return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64", m.tick);
        if (i == 2) return read_f32(m.door_angle);
        return read_players(m.players);
      }
      default:
        return read_string(std::get<ServerMessage::Error>(out.value).code);
    }
  }

  bool check_length(std::size_t count, std::size_t required, std::size_t fields,
                    std::string_view short_text) {
    if (count < required)
      return fail(fmt::format("invalid length {}, expected {}", count, short_text), r_->offset());
    if (count > fields) {
      return fail(fmt::format("invalid length {}, expected {} element{} in sequence", count, fields,
                              fields == 1 ? "" : "s"),
                  r_->offset());
    }
    return true;
  }

  // A record given as an object (fields by name) or as an array (fields in
  // order). `field(i)` reads field i at the reader; the first `required`
  // fields must be there.
  template <class ReadField>
  bool read_record(std::span<const std::string_view> names, std::size_t required, std::string_view what,
                   std::string_view short_text, ReadField&& field) {
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    const std::size_t depth = r_->depth();
    if (*kind == Kind::Object) {
      if (!ok(r_->begin_object())) return false;
      std::uint32_t seen = 0;
      for (;;) {
        auto name = r_->next_member();
        if (!ok(name)) return false;
        if (!*name) break;
        const std::size_t i = index_of(names, **name);
        if (i == NONE) {
          if (!ok(r_->skip_value())) return false;
          continue;
        }
        if ((seen & (1u << i)) != 0) {
          fail(fmt::format("duplicate field `{}`", names[i]), r_->name_end());
          return abandon(depth, true);
        }
        seen |= 1u << i;
        if (!field(i)) return abandon(depth, false);
      }
      for (std::size_t i = 0; i < required; ++i) {
        if ((seen & (1u << i)) == 0) return fail(fmt::format("missing field `{}`", names[i]), r_->offset());
      }
      return true;
    }
    if (*kind == Kind::Array) {
      if (!ok(r_->begin_array())) return false;
      std::size_t count = 0;
      for (;;) {
        auto more = r_->next_element();
        if (!ok(more)) return false;
        if (!*more) break;
        if (count < names.size()) {
          if (!field(count)) return abandon(depth, false);
        } else if (!ok(r_->skip_value())) {
          return false;
        }
        ++count;
      }
      return check_length(count, required, names.size(), short_text);
    }
    return wrong_kind(*kind, what);
  }

  bool read_unsigned(std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    if (*kind != Kind::Number) return wrong_kind(*kind, expected);
    auto n = r_->read_number();
    if (!ok(n)) return false;
    switch (n->kind) {
      case json::NumberKind::Unsigned:
        if (n->u > max)
          return fail(fmt::format("invalid value: {}, expected {}", describe(*n), expected), r_->offset());
        out = n->u;
        return true;
      case json::NumberKind::Negative:
        if (n->i == 0) {  // "-0"
          out = 0;
          return true;
        }
        return fail(fmt::format("invalid value: {}, expected {}", describe(*n), expected), r_->offset());
      case json::NumberKind::Float:
        break;
    }
    // An integer beyond 64 bits is still an integer out of range.
    if (n->text.find_first_of(".eE") == std::string_view::npos) {
      return fail(fmt::format("invalid value: integer `{}`, expected {}", n->text, expected), r_->offset());
    }
    return fail(fmt::format("invalid type: {}, expected {}", describe(*n), expected), r_->offset());
  }

  bool read_u32(std::uint32_t& out) {
    std::uint64_t value = 0;
    if (!read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32", value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  }

  // Any number, rounded once from its decimal text to the nearest float.
  bool read_f32(float& out) {
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    if (*kind != Kind::Number) return wrong_kind(*kind, "f32");
    auto n = r_->read_number();
    if (!ok(n)) return false;
    const std::string_view text = n->text;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec == std::errc::result_out_of_range) {
      // Beyond the float range: rounds to an infinity, or to a zero.
      const bool negative = text.front() == '-';
      if (std::fabs(n->d) > 1.0) {
        out = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
      } else {
        out = negative ? -0.0f : 0.0f;
      }
    } else if (ec != std::errc{}) {
      out = static_cast<float>(n->d);
    }
    return true;
  }

  bool read_string(std::string& out) {
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    if (*kind != Kind::String) return wrong_kind(*kind, "a string");
    auto s = r_->read_string();
    if (!ok(s)) return false;
    out.assign(*s);
    return true;
  }

  bool read_position(Position& p) {
    return read_record(POSITION_FIELDS, 3, "struct Position", "struct Position with 3 elements",
                       [&](std::size_t i) {
                         return read_f32(i == 0 ? p.x : i == 1 ? p.y : p.z);
                       });
  }

  bool read_player(PlayerState& p) {
    return read_record(
        PLAYER_FIELDS, 6, "struct PlayerState", "struct PlayerState with 6 elements", [&](std::size_t i) {
          switch (i) {
            case 0:
              return read_string(p.id);
            case 1:
              return read_position(p.position);
            case 2:
              return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64", p.last_sequence);
            case 3:
              return read_f32(p.yaw);
            case 4:
              return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64", p.last_look_sequence);
            default:
              return read_avatar(p.avatar);
          }
        });
  }

  bool read_players(std::vector<PlayerState>& out) {
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    if (*kind != Kind::Array) return wrong_kind(*kind, "a sequence");
    const std::size_t depth = r_->depth();
    if (!ok(r_->begin_array())) return false;
    for (;;) {
      auto more = r_->next_element();
      if (!ok(more)) return false;
      if (!*more) return true;
      if (!read_player(out.emplace_back())) return abandon(depth, false);
    }
  }

  // The one avatar value, as its text or as an object with that one member
  // holding null or an empty object.
  bool read_avatar(AvatarId& out) {
    const std::string_view avatar = avatar_name(AvatarId::LorvinHumanVbndV01);
    auto kind = r_->peek();
    if (!ok(kind)) return false;
    if (*kind == Kind::String) {
      auto s = r_->read_string();
      if (!ok(s)) return false;
      if (*s != avatar)
        return fail(fmt::format("unknown variant `{}`, expected `{}`", *s, avatar), r_->offset());
      out = AvatarId::LorvinHumanVbndV01;
      return true;
    }
    if (*kind != Kind::Object) return wrong_kind(*kind, "string or map");
    const std::size_t depth = r_->depth();
    if (!ok(r_->begin_object())) return false;
    auto name = r_->next_member();
    if (!ok(name)) return false;
    if (!*name) return fail("invalid value: map, expected map with a single key", r_->offset());
    const std::string key(**name);
    // The member's value must be a unit: null or an empty object.
    std::optional<std::string> not_unit;
    auto value_kind = r_->peek();
    if (!ok(value_kind)) return false;
    if (*value_kind == Kind::Null) {
      if (!ok(r_->read_null())) return false;
    } else if (*value_kind == Kind::Object) {
      if (!ok(r_->begin_object())) return false;
      auto inner = r_->next_member();
      if (!ok(inner)) return false;
      if (*inner) {
        not_unit = "map";
        if (!ok(r_->skip_value()) || !ok(r_->close_to(depth + 1))) return false;
      }
    } else {
      std::size_t end = 0;
      not_unit = take_found(*value_kind, end, true);
      if (!not_unit) return false;
    }
    auto second = r_->next_member();
    if (!ok(second)) return false;
    if (*second) {
      fail("invalid value: map, expected map with a single key", r_->offset());
      return abandon(depth, true);
    }
    if (key != avatar)
      return fail(fmt::format("unknown variant `{}`, expected `{}`", key, avatar), r_->offset());
    if (not_unit) return fail(fmt::format("invalid type: {}, expected unit", *not_unit), r_->offset());
    out = AvatarId::LorvinHumanVbndV01;
    return true;
  }

  json::Reader* r_;
  std::string_view text_;
  bool deferred_;
  std::optional<json::Error> syntax_;
  std::optional<Fault> fault_;  // the first field fault
  std::optional<Fault> fatal_;  // a fault of the message's shape or tag: ends the read
};

}  // namespace

Expected<ServerMessage, ReadError> read_server_message(std::string_view text) {
  json::Reader reader(text);
  Decoder decoder(reader, text, true);
  ServerMessage message;
  auto kind = reader.peek();
  if (!kind) return Unexpected<ReadError>(ReadError{json::to_string(kind.error())});
  bool read = false;
  if (*kind == Kind::Object) {
    read = decoder.read_tagged_object(message);
  } else if (*kind == Kind::Array) {
    read = decoder.read_tagged_array(message);
  } else {
    read = decoder.not_a_message(*kind);
  }
  if (!read) return Unexpected<ReadError>(decoder.error());
  if (auto end = reader.finish(); !end) return Unexpected<ReadError>(ReadError{json::to_string(end.error())});
  return message;
}

Expected<VersionInfo, ReadError> read_version_info(std::string_view text) {
  json::Reader reader(text);
  Decoder decoder(reader, text, false);
  VersionInfo version;
  if (!decoder.read_version(version)) return Unexpected<ReadError>(decoder.error());
  if (auto end = reader.finish(); !end) return Unexpected<ReadError>(ReadError{json::to_string(end.error())});
  return version;
}

Expected<VersionInfo, ReadError> read_version_info(std::span<const std::uint8_t> bytes) {
  return read_version_info(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace ostrel_protocol
