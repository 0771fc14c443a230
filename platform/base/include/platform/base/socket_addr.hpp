#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace platform::base {

// An IPv4 address with a port.
struct SocketAddrV4 {
  std::array<std::uint8_t, 4> ip{};
  std::uint16_t port = 0;
  friend constexpr bool operator==(const SocketAddrV4&, const SocketAddrV4&) = default;
};

// An IPv6 address with a port, a flow label and a scope id.
struct SocketAddrV6 {
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
  std::uint32_t flowinfo = 0;
  std::uint32_t scope_id = 0;
  friend constexpr bool operator==(const SocketAddrV6&, const SocketAddrV6&) = default;
};

// A socket address of either family.
struct SocketAddr {
  std::variant<SocketAddrV4, SocketAddrV6> addr;

  SocketAddr() = default;
  SocketAddr(SocketAddrV4 v4) : addr(v4) {}
  SocketAddr(SocketAddrV6 v6) : addr(v6) {}

  [[nodiscard]] bool is_ipv4() const { return addr.index() == 0; }
  [[nodiscard]] std::uint16_t port() const {
    return std::visit([](const auto& a) { return a.port; }, addr);
  }
  // "a.b.c.d:port", or "[v6]:port" with "%scope" after the address when the
  // scope id is not zero; the IPv6 address in its standard text form.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const SocketAddr&, const SocketAddr&) = default;
};

// The standard text of an IPv6 address: lower-case groups without leading
// zeros, the longest run of two or more zero groups as "::", and IPv4-mapped
// addresses with their last 32 bits as a dotted quad.
std::string ipv6_text(const std::array<std::uint8_t, 16>& ip);

}  // namespace platform::base
