#pragma once

#include "platform/serial/form.hpp"

#include <filesystem>
#include <string>

// The form of an owned file-system path: its text, as a string.
namespace platform::serial {

template <>
struct Form<std::filesystem::path> {
  static Status write(const std::filesystem::path& value, Writer& writer) {
    return writer.write_str(value.string());
  }
  static Result<std::filesystem::path> read(Reader& reader) {
    auto text = Form<std::string>::read(reader);
    if (!text) return fail(std::move(text).error());
    return std::filesystem::path(std::move(*text));
  }
};

}  // namespace platform::serial
