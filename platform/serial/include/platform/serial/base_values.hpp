#pragma once

// The written and read forms of the engine's small value types and of time
// spans: non-zero integers and graph node indices as their integer, UUIDs as
// their hyphenated text (16 bytes for formats that are not read by people),
// small and copy-on-write strings as strings, operating-system strings as the
// "Unix" variant of "OsString" holding their bytes, socket addresses as their
// display text (or a "V4"/"V6" variant of "SocketAddr"), and time spans as a
// "Duration" record of whole seconds and nanoseconds.

#include "platform/serial/form.hpp"

#include <platform/base/cow_str.hpp>
#include <platform/base/duration.hpp>
#include <platform/base/node_index.hpp>
#include <platform/base/non_zero.hpp>
#include <platform/base/os_string.hpp>
#include <platform/base/smol_str.hpp>
#include <platform/base/socket_addr.hpp>
#include <platform/base/uuid.hpp>

#include <string>

namespace platform::serial {

template <class T>
struct Form<base::NonZero<T>> {
  static Status write(const base::NonZero<T>& value, Writer& writer) {
    return Form<T>::write(value.get(), writer);
  }
  static Result<base::NonZero<T>> read(Reader& reader) {
    auto value = Form<T>::read(reader);
    if (!value) return fail(std::move(value).error());
    if (auto non_zero = base::NonZero<T>::make(*value)) return *non_zero;
    const Unexpected zero =
        std::is_signed_v<T> ? Unexpected::signed_integer(0) : Unexpected::unsigned_integer(0);
    return fail(Error::invalid_value(zero, "a non-zero " + std::string(detail::integer_name<T>())));
  }
};

template <>
struct Form<base::NodeIndex> {
  static Status write(base::NodeIndex value, Writer& writer) { return writer.write_u32(value.get()); }
  static Result<base::NodeIndex> read(Reader& reader) {
    auto index = Form<u32>::read(reader);
    if (!index) return fail(std::move(index).error());
    return base::NodeIndex{*index};
  }
};

template <>
struct Form<base::Uuid> {
  static Status write(const base::Uuid& value, Writer& writer);
  static Result<base::Uuid> read(Reader& reader);
};

template <>
struct Form<base::NonNilUuid> {
  static Status write(const base::NonNilUuid& value, Writer& writer);
  static Result<base::NonNilUuid> read(Reader& reader);
};

template <>
struct Form<base::SmolStr> {
  static Status write(const base::SmolStr& value, Writer& writer) { return writer.write_str(value.view()); }
  static Result<base::SmolStr> read(Reader& reader) {
    auto text = Form<std::string>::read(reader);
    if (!text) return fail(std::move(text).error());
    return base::SmolStr(*text);
  }
};

// Read back as an owned string; a borrowed text is written like any other.
template <>
struct Form<base::CowStr> {
  static Status write(const base::CowStr& value, Writer& writer) { return writer.write_str(value.view()); }
  static Result<base::CowStr> read(Reader& reader) {
    auto text = Form<std::string>::read(reader);
    if (!text) return fail(std::move(text).error());
    return base::CowStr::owned(std::move(*text));
  }
};

template <>
struct Form<base::OsString> {
  static Status write(const base::OsString& value, Writer& writer);
  static Result<base::OsString> read(Reader& reader);
};

template <>
struct Form<base::SocketAddr> {
  static Status write(const base::SocketAddr& value, Writer& writer);
  static Result<base::SocketAddr> read(Reader& reader);
};

template <>
struct Form<base::Duration> {
  static Status write(base::Duration value, Writer& writer);
  static Result<base::Duration> read(Reader& reader);
};

// Parses "a.b.c.d:port" and "[v6]:port"; none for anything else.
std::optional<base::SocketAddr> parse_socket_addr(std::string_view text);

}  // namespace platform::serial
