/*
 * Reads and writes UUIDs, operating-system strings, socket addresses and durations through the
 * serial data model. UUIDs and socket addresses have two forms, text or a binary one, chosen by
 * is_human_readable() separately on the writer and on the reader, so both ends must give the same
 * answer. The enum and text reads hand a local visitor to the reader, which calls back with what
 * the input holds; the visitor checks it and keeps the value. OS strings are written as an enum
 * variant and durations as a two-field record in either kind of format.
 */
#include "platform/serial/base_values.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::serial {

namespace {

// Position is the variant index: write sends 0 with "Unix", and read treats index 1 as the refused
// variant. Reordering the names would break both.
constexpr std::array<std::string_view, 2> OS_STRING_VARIANTS{"Unix", "Windows"};
// The order must agree with the indices 0 and 1 that write passes for V4 and V6, and with the test
// for index 0 in read.
constexpr std::array<std::string_view, 2> SOCKET_ADDR_VARIANTS{"V4", "V6"};
constexpr u64 NANOS_PER_SECOND = 1'000'000'000;

Result<base::Uuid> uuid_from_text(std::string_view text) {
  if (std::optional<base::Uuid> uuid = base::Uuid::parse(text)) return *uuid;
  return fail(
      Error::custom("UUID parsing failed: expected 32 hexadecimal digits, optionally grouped 8-4-4-4-12"));
}

Result<base::Uuid> uuid_from_bytes(std::span<const std::byte> bytes) {
  // The copy below takes a fixed 16 bytes, so another length must be refused first; 15 bytes give
  // "found 15".
  if (bytes.size() != 16) {
    return fail(
        Error::custom("UUID parsing failed: expected 16 bytes, found " + std::to_string(bytes.size())));
  }
  base::Uuid uuid;
  std::memcpy(uuid.bytes.data(), bytes.data(), 16);
  return uuid;
}

// Takes text and bytes alike, whichever of the two read asked for, so the choice of form rests on
// the reader's callback.
class UuidVisitor final : public ValueVisitor<base::Uuid> {
 public:
  [[nodiscard]] std::string expecting() const override { return "a UUID"; }
  Status visit_str(std::string_view text) override { return keep(uuid_from_text(text)); }
  Status visit_bytes(std::span<const std::byte> bytes) override { return keep(uuid_from_bytes(bytes)); }

 private:
  Status keep(Result<base::Uuid> uuid) {
    if (!uuid) return fail(std::move(uuid).error());
    return done(*uuid);
  }
};

std::optional<u16> parse_port(std::string_view text) {
  // Five digits are enough for 65535. The limit also keeps the value at 99999 or less, so it
  // cannot overflow unsigned; "00080" passes as 80, while "000080" is refused for its length.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so comparing end refuses "80x". It takes no sign or
  // leading space, and 70000 parses but fails the range test.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<u16>(value);
}

// A NUL-terminated copy for the system's address parser; texts that cannot be
// an address are refused before.
template <std::size_t N>
bool parse_address(int family, std::string_view text, std::array<u8, N>& out) {
  if (text.empty() || text.size() >= 64 || text.find('\0') != std::string_view::npos) return false;
  char buffer[64];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  // Writes 4 bytes for AF_INET and 16 for AF_INET6, so N must fit the family passed. Only 1 means
  // success; 0 is malformed text and -1 an unsupported family.
  return inet_pton(family, buffer, out.data()) == 1;
}

}  // namespace

// A leading bracket selects IPv6, anything else is tried as IPv4. For "[::1%2]:80" the host is
// "::1%2", which splits into address "::1" and scope 2, and the port text is "80".
std::optional<base::SocketAddr> parse_socket_addr(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(1, close - 1);
    base::SocketAddrV6 v6;
    if (const std::size_t percent = host.find('%'); percent != std::string_view::npos) {
      const std::string_view scope = host.substr(percent + 1);
      // The scope must be a decimal number that is consumed whole, so an interface name such as
      // "%eth0" is refused.
      auto [end, ec] = std::from_chars(scope.data(), scope.data() + scope.size(), v6.scope_id);
      if (scope.empty() || ec != std::errc() || end != scope.data() + scope.size()) return std::nullopt;
      host = host.substr(0, percent);
    }
    std::optional<u16> port = parse_port(text.substr(close + 2));
    if (!port || !parse_address(AF_INET6, host, v6.ip)) return std::nullopt;
    v6.port = *port;
    return base::SocketAddr(v6);
  }
  // Splits at the last colon. An unbracketed "::1:80" becomes host "::1", which then fails as an
  // IPv4 address.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  base::SocketAddrV4 v4;
  std::optional<u16> port = parse_port(text.substr(colon + 1));
  if (!port || !parse_address(AF_INET, text.substr(0, colon), v4.ip)) return std::nullopt;
  v4.port = *port;
  return base::SocketAddr(v4);
}

// ---- UUIDs ----

Status Form<base::Uuid>::write(const base::Uuid& value, Writer& writer) {
  if (writer.is_human_readable()) return writer.write_str(value.hyphenated());
  return writer.write_bytes(std::as_bytes(std::span(value.bytes)));
}

Result<base::Uuid> Form<base::Uuid>::read(Reader& reader) {
  UuidVisitor visitor;
  if (reader.is_human_readable())
    return read_with<base::Uuid>(visitor, [&](Visitor& v) { return reader.read_str(v); });
  return read_with<base::Uuid>(visitor, [&](Visitor& v) { return reader.read_bytes(v); });
}

Status Form<base::NonNilUuid>::write(const base::NonNilUuid& value, Writer& writer) {
  return Form<base::Uuid>::write(value.get(), writer);
}

Result<base::NonNilUuid> Form<base::NonNilUuid>::read(Reader& reader) {
  auto uuid = Form<base::Uuid>::read(reader);
  if (!uuid) return fail(std::move(uuid).error());
  // The nil test comes after the ordinary UUID read, so malformed input reports its own error and
  // only a well-formed nil UUID gets this one.
  if (std::optional<base::NonNilUuid> non_nil = base::NonNilUuid::make(*uuid)) return *non_nil;
  return fail(Error::invalid_value(Unexpected::other("the nil UUID"), "a non-nil UUID"));
}

// ---- operating-system strings ----

Status Form<base::OsString>::write(const base::OsString& value, Writer& writer) {
  const std::string_view bytes = value.bytes();
  // A named local, because Serialize::of only borrows it and it must live through the write call.
  const std::vector<u8> list(bytes.begin(), bytes.end());
  return writer.write_newtype_variant("OsString", 0, "Unix", Serialize::of(list));
}

Result<base::OsString> Form<base::OsString>::read(Reader& reader) {
  struct V final : ValueVisitor<base::OsString> {
    [[nodiscard]] std::string expecting() const override { return "an OsString enum"; }
    Status visit_enum(EnumAccess& data) override {
      auto variant = read_variant(data, OS_STRING_VARIANTS);
      if (!variant) return fail(std::move(variant).error());
      // Refused before the payload is touched, so its contents are never read.
      if (variant->index == 1) return fail(Error::custom("cannot deserialize Windows OS string on Unix"));
      auto bytes = variant->access->newtype_variant<std::vector<u8>>();
      if (!bytes) return fail(std::move(bytes).error());
      // The bytes are taken over as they are, with no check that they form valid UTF-8.
      return done(base::OsString(std::string(bytes->begin(), bytes->end())));
    }
  } visitor;
  return read_with<base::OsString>(
      visitor, [&](Visitor& v) { return reader.read_enum("OsString", OS_STRING_VARIANTS, v); });
}

// ---- socket addresses ----

Status Form<base::SocketAddr>::write(const base::SocketAddr& value, Writer& writer) {
  if (writer.is_human_readable()) return writer.write_str(value.to_string());
  if (const auto* v4 = std::get_if<base::SocketAddrV4>(&value.addr)) {
    const std::tuple<std::array<u8, 4>, u16> parts{v4->ip, v4->port};
    return writer.write_newtype_variant("SocketAddr", 0, "V4", Serialize::of(parts));
  }
  const auto& v6 = std::get<base::SocketAddrV6>(value.addr);
  const std::tuple<std::array<u8, 16>, u16, u32, u32> parts{v6.ip, v6.port, v6.flowinfo, v6.scope_id};
  return writer.write_newtype_variant("SocketAddr", 1, "V6", Serialize::of(parts));
}

Result<base::SocketAddr> Form<base::SocketAddr>::read(Reader& reader) {
  struct V final : ValueVisitor<base::SocketAddr> {
    [[nodiscard]] std::string expecting() const override { return "a socket address"; }
    Status visit_str(std::string_view text) override {
      if (std::optional<base::SocketAddr> addr = parse_socket_addr(text)) return done(*addr);
      return fail(Error::custom("invalid socket address syntax"));
    }
    Status visit_enum(EnumAccess& data) override {
      auto variant = read_variant(data, SOCKET_ADDR_VARIANTS);
      if (!variant) return fail(std::move(variant).error());
      // read_variant yields only positions within the two names, so what is not 0 here is V6.
      if (variant->index == 0) {
        auto parts = variant->access->newtype_variant<std::tuple<std::array<u8, 4>, u16>>();
        if (!parts) return fail(std::move(parts).error());
        return done(base::SocketAddrV4{std::get<0>(*parts), std::get<1>(*parts)});
      }
      auto parts = variant->access->newtype_variant<std::tuple<std::array<u8, 16>, u16, u32, u32>>();
      if (!parts) return fail(std::move(parts).error());
      // The values are passed by position, in the order ip, port, flowinfo, scope_id that write
      // used.
      return done(base::SocketAddrV6{std::get<0>(*parts), std::get<1>(*parts), std::get<2>(*parts),
                                     std::get<3>(*parts)});
    }
  } visitor;
  if (reader.is_human_readable()) {
    return read_with<base::SocketAddr>(visitor, [&](Visitor& v) { return reader.read_str(v); });
  }
  return read_with<base::SocketAddr>(
      visitor, [&](Visitor& v) { return reader.read_enum("SocketAddr", SOCKET_ADDR_VARIANTS, v); });
}

// ---- time spans ----

namespace {

// Holds the two fields as read, before the range check; nanos may be a full second or more at this
// point.
struct DurationParts {
  u64 secs = 0;
  u32 nanos = 0;
};

constexpr auto DURATION_FORM = strict_record<DurationParts>("Duration", field("secs", &DurationParts::secs),
                                                            field("nanos", &DurationParts::nanos));

}  // namespace

Status Form<base::Duration>::write(base::Duration value, Writer& writer) {
  return DURATION_FORM.write(DurationParts{value.as_secs(), value.subsec_nanos()}, writer);
}

Result<base::Duration> Form<base::Duration>::read(Reader& reader) {
  auto parts = DURATION_FORM.read(reader);
  if (!parts) return fail(std::move(parts).error());
  // Nanoseconds past a second carry into the seconds; the sum must fit the span's range.
  const u64 carry = parts->nanos / NANOS_PER_SECOND;
  // Subtracting from the maximum keeps the test itself from wrapping. A u32 of nanoseconds carries
  // at most 4 seconds. With secs at the maximum and nanos 1,500,000,000 the carry is 1 and the
  // read fails; 2 seconds with the same nanos passes.
  if (parts->secs > std::numeric_limits<u64>::max() - carry) {
    return fail(Error::custom("overflow deserializing Duration"));
  }
  // The parts go in as read; carry serves only the range check above.
  return base::Duration(parts->secs, parts->nanos);
}

}  // namespace platform::serial
