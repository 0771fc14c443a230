#pragma once

// The generated files the tests share: the full set is computed once per test program.

#include <cstdint>
#include <string_view>
#include <vector>

#include <platform/json/value.hpp>

#include "world_gen/outputs.hpp"

namespace world_gen::test_files {

inline const std::vector<OutputFile>& full_set() {
  static const std::vector<OutputFile> files = generate_files(WorldSet::Full);
  return files;
}

inline const std::vector<OutputFile>& small_set() {
  static const std::vector<OutputFile> files = generate_files(WorldSet::Small);
  return files;
}

inline const OutputFile& file_of(const std::vector<OutputFile>& files, std::string_view path) {
  for (const OutputFile& file : files) {
    if (file.path == path) return file;
  }
  static const OutputFile none{};
  return none;
}

// The string `v` holds; empty when it is absent or not a string.
inline std::string_view string_of(const platform::json::Value* v) {
  if (v == nullptr) return {};
  const auto s = v->as_string();
  return s ? *s : std::string_view{};
}

inline std::string_view text_of(const OutputFile& file) {
  return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
}

}  // namespace world_gen::test_files
