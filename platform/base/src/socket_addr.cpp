/*
 * Writes socket addresses as text, IPv4 as a dotted quad with a port and IPv6 in brackets before
 * the port. The IPv6 form shortens its longest run of zero groups to a double colon.
 */
#include <platform/base/socket_addr.hpp>

#include <platform/base/concat.hpp>

#include <cstdio>

namespace platform::base {

namespace {

std::string ipv4_text(const std::array<std::uint8_t, 4>& ip) {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]);
}

}  // namespace

std::string ipv6_text(const std::array<std::uint8_t, 16>& ip) {
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) {
    // The bytes are in network order, so the first of each pair is the high half.
    groups[i] = static_cast<std::uint16_t>((ip[2 * i] << 8) | ip[2 * i + 1]);
  }
  // IPv4-mapped addresses (::ffff:a.b.c.d) show their last 32 bits as a
  // dotted quad.
  const bool leading_zeros =
      groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0;
  if (leading_zeros && groups[5] == 0xFFFF) {
    return "::ffff:" + ipv4_text({ip[12], ip[13], ip[14], ip[15]});
  }
  // The longest run of two or more zero groups (the first of equal runs).
  std::size_t best_start = 8;
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  // A single zero group is written as 0, not shortened.
  if (best_len < 2) best_start = 8;
  std::string out;
  char buffer[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // Together with the loop's own increment this steps over the whole run. For 2001:db8::1 the
      // run starts at group 2 and is 5 long, so i becomes 6 and the next group is 7.
      i += best_len - 1;
      continue;
    }
    // The double colon already separates the next group.
    if (!out.empty() && out.back() != ':') out.push_back(':');
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(groups[i]));
    out += buffer;
  }
  return out;
}

std::string SocketAddr::to_string() const {
  if (const auto* v4 = std::get_if<SocketAddrV4>(&addr)) {
    return ipv4_text(v4->ip) + ":" + std::to_string(v4->port);
  }
  const auto& v6 = std::get<SocketAddrV6>(addr);
  std::string out = concat("[", ipv6_text(v6.ip));
  if (v6.scope_id != 0) out += concat("%", std::to_string(v6.scope_id));
  return out + "]:" + std::to_string(v6.port);
}

}  // namespace platform::base
