/*
 * Formats durations and type ids, splits paths into components and hashes socket addresses for
 * reflection. A duration is scaled to the largest unit with a non-zero whole part, falling back to
 * nanoseconds, and a helper then rounds or trims the fraction. The other functions work
 * independently, and nothing here keeps state between calls.
 */
#include <kelvra_reflect/builtins/std_values.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kelvra_reflect {

namespace {

// `whole` units and a fraction of `digits` digits (trailing zeros dropped,
// or rounded to the requested precision), "+" on request, the unit, padded
// (left-aligned unless told otherwise).
FmtResult write_unit_amount(Formatter& f, u64 whole, u64 fraction, int digits, std::string_view unit) {
  const FormatOptions& options = f.options();
  std::string fraction_text;
  if (digits > 0) {
    char buffer[16];
    // Leading zeros carry the place value: 1 s and 5,000,000 ns gives "005000000", which trims to
    // "1.005s"; unpadded it would read as 1.5.
    std::snprintf(buffer, sizeof buffer, "%0*llu", digits, static_cast<unsigned long long>(fraction));
    fraction_text = buffer;
  }
  if (options.precision) {
    const std::size_t wanted = *options.precision;
    if (wanted < fraction_text.size()) {
      // Round half up at the cut, carrying into the whole units.
      const bool up = fraction_text[wanted] >= '5';
      fraction_text.resize(wanted);
      if (up) {
        std::size_t i = fraction_text.size();
        bool carry = true;
        // Runs from the last kept digit leftwards. With precision 1, 1.96 s keeps "9", sees the
        // cut '6', turns the 9 into 0 and carries into the whole part, giving "2.0s".
        while (carry && i > 0) {
          --i;
          if (fraction_text[i] == '9') {
            fraction_text[i] = '0';
          } else {
            ++fraction_text[i];
            carry = false;
          }
        }
        if (carry) ++whole;
      }
    } else {
      fraction_text.append(wanted - fraction_text.size(), '0');
    }
  } else {
    while (!fraction_text.empty() && fraction_text.back() == '0') fraction_text.pop_back();
  }
  std::string text = options.sign_plus ? "+" : "";
  text += std::to_string(whole);
  if (!fraction_text.empty()) text += "." + fraction_text;
  text += unit;
  return f.pad_number(text, Align::Left);
}

}  // namespace

FmtResult write_debug_duration(Formatter& f, Duration value) {
  const u64 secs = value.as_secs();
  const u32 nanos = value.subsec_nanos();
  if (secs > 0) return write_unit_amount(f, secs, nanos, 9, "s");
  if (nanos >= 1'000'000) return write_unit_amount(f, nanos / 1'000'000, nanos % 1'000'000, 6, "ms");
  if (nanos >= 1'000) return write_unit_amount(f, nanos / 1'000, nanos % 1'000, 3, "\u00b5s");
  return write_unit_amount(f, nanos, 0, 0, "ns");
}

// The returned views point into the caller's text, which must outlive them. Repeated and trailing
// slashes add nothing: "/a//./b/" gives "/", "a", "b", while "./a" gives ".", "a". A ".." stays as
// an ordinary component.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  while (i < path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    std::string_view segment = path.substr(i, end - i);
    // "." counts only as the very first component of a relative path.
    if (!segment.empty() && (segment != "." || i == 0)) {
      out.push_back(segment);
    }
    i = end + 1;
  }
  return out;
}

FmtResult BuiltinValue<TypeId>::debug(Formatter& f, TypeId v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "TypeId(0x%016llx%016llx)", static_cast<unsigned long long>(v.high),
                static_cast<unsigned long long>(v.low));
  return f.write_str(buffer);
}

void BuiltinValue<platform::base::SocketAddr>::hash(ReflectHasher& h, const T& v) {
  if (const auto* v4 = std::get_if<platform::base::SocketAddrV4>(&v.addr)) {
    // The leading 0 or 1 marks the address family, so the two layouts start from different input.
    h.write_u64(0);
    for (u8 byte : v4->ip) h.write_u64(byte);
    h.write_u64(v4->port);
    return;
  }
  const auto& v6 = std::get<platform::base::SocketAddrV6>(v.addr);
  h.write_u64(1);
  for (u8 byte : v6.ip) h.write_u64(byte);
  h.write_u64(v6.port);
  h.write_u64(v6.flowinfo);
  h.write_u64(v6.scope_id);
}

}  // namespace kelvra_reflect
