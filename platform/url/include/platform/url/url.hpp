#pragma once

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Parsed URLs: the scheme, credentials, host, port, path, query and fragment of an absolute URL, held
// as its serialisation plus the offsets of each component.
namespace platform::url {

// What a URL's host is. A URL without a host reports Empty and has_host() false.
enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

// Why a text did not parse. Callers mostly only need to know that it failed; describe() gives a
// short fixed text for logs.
enum class ParseError : std::uint8_t {
  MissingScheme,  // relative text without a usable base
  MissingHost,    // a special URL with an empty host, or credentials without a host
  InvalidHost,    // forbidden code points, a bad IPv4 or IPv6 address, a domain failing IDNA
  InvalidPort,    // not digits, or above 65535
  InvalidScheme,  // a scheme change that the URL cannot take
};

[[nodiscard]] std::string_view describe(ParseError error);

class Url {
 public:
  // Parses `input` as an absolute URL, or as a reference relative to `base` when one is given.
  [[nodiscard]] static base::Expected<Url, ParseError> parse(std::string_view input,
                                                             const Url* base = nullptr);

  // The scheme in lower case, without the ':'.
  [[nodiscard]] std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  [[nodiscard]] std::string_view username() const { return slice(username_begin_, username_end_); }
  [[nodiscard]] std::string_view password() const { return slice(password_begin_, password_end_); }

  [[nodiscard]] bool has_host() const { return has_host_; }
  // The serialised host: a lower-case ASCII domain, dotted IPv4, bracketed shortest-form IPv6, an
  // opaque host as written (percent-encoded), or empty.
  [[nodiscard]] std::string_view host() const { return slice(host_begin_, host_end_); }
  [[nodiscard]] HostKind host_kind() const { return host_kind_; }

  // The explicit port; empty when there is none or it is the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's default port; empty for schemes without one.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;

  // The serialised path: "/"-separated segments, or an opaque path as is.
  [[nodiscard]] std::string_view path() const { return slice(path_begin_, path_end_); }
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  // Without the '?'; empty optional when there is no query, "" for a bare '?'.
  [[nodiscard]] std::optional<std::string_view> query() const;
  // Without the '#'; empty optional when there is no fragment, "" for a bare '#'.
  [[nodiscard]] std::optional<std::string_view> fragment() const;

  // ftp, file, http, https, ws and wss.
  [[nodiscard]] bool is_special() const { return special_; }

  // The whole serialisation.
  [[nodiscard]] std::string_view href() const { return href_; }

  // Resolves `relative` against this URL.
  [[nodiscard]] base::Expected<Url, ParseError> join(std::string_view relative) const {
    return parse(relative, this);
  }

  // This URL with another scheme, as assigning a URL's scheme does: a special scheme can only be
  // replaced by a special one, a non-special by a non-special; "file" takes no credentials or
  // port, and a file URL with an empty host keeps its scheme. A port equal to the new scheme's
  // default is dropped. `scheme` is given without the ':'.
  [[nodiscard]] base::Expected<Url, ParseError> with_scheme(std::string_view scheme) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlBuilder;
  Url() = default;

  [[nodiscard]] std::string_view slice(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  std::string href_;
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0;
  std::size_t username_end_ = 0;
  std::size_t password_begin_ = 0;
  std::size_t password_end_ = 0;
  std::size_t host_begin_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_begin_ = 0;
  std::size_t path_end_ = 0;
  std::size_t query_begin_ = NONE;     // just after the '?'
  std::size_t fragment_begin_ = NONE;  // just after the '#'
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::Empty;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// The default port of a special scheme ("ftp" 21, "http" and "ws" 80, "https" and "wss" 443);
// empty for "file" and for every other scheme.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace platform::url
