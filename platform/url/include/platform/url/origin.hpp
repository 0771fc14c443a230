#pragma once

#include "platform/url/url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Origins: the (scheme, host, port) a URL's content is trusted by, or an opaque origin that equals
// nothing but its own copies.
namespace platform::url {

class Origin {
 public:
  // A fresh opaque origin, distinct from every other one made.
  [[nodiscard]] static Origin opaque();
  [[nodiscard]] static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  [[nodiscard]] bool is_opaque() const { return opaque_id_ != 0; }
  // Empty for an opaque origin.
  [[nodiscard]] std::string_view scheme() const { return scheme_; }
  [[nodiscard]] std::string_view host() const { return host_; }
  // Empty when the URL used its scheme's default port.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }

  // "scheme://host[:port]", or "null" for an opaque origin.
  [[nodiscard]] std::string serialise() const;

  friend bool operator==(const Origin& a, const Origin& b) {
    return a.opaque_id_ == b.opaque_id_ && a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
  }

 private:
  Origin() = default;

  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;
};

// ftp, http, https, ws and wss URLs have a tuple origin; blob URLs take the origin of the http(s)
// URL in their path; file URLs and every other scheme get a new opaque origin.
[[nodiscard]] Origin origin(const Url& url);

// Whether both URLs have the same tuple origin. Opaque origins never match here, since each call
// of origin() makes a new one.
[[nodiscard]] bool same_origin(const Url& a, const Url& b);

}  // namespace platform::url
