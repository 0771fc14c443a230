#pragma once

#include "platform/serial/form.hpp"

#include <platform/base/utf8.hpp>

#include <filesystem>
#include <string>

// The form of an owned file-system path: its text, as a string. A path whose
// bytes are not UTF-8 cannot be written.
namespace platform::serial {

template <>
struct Form<std::filesystem::path> {
  static Status write(const std::filesystem::path& value, Writer& writer) {
    const std::string& text = value.native();
    if (!base::is_utf8(text)) return fail(Error::custom("path contains invalid UTF-8 characters"));
    return writer.write_str(text);
  }
  static Result<std::filesystem::path> read(Reader& reader) {
    auto text = Form<std::string>::read(reader);
    if (!text) return fail(std::move(text).error());
    return std::filesystem::path(std::move(*text));
  }
};

}  // namespace platform::serial
