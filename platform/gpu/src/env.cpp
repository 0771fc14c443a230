// The environment reader: which back ends, which power preference, the Direct3D 12 and GL ES
// options and the debug switches. Every value goes through a pure parser over its text; a value
// that is not well-formed UTF-8 counts as unset. Names compare with ASCII case folding only: the
// variables hold ASCII words, so no other letters need folding.

#include <cstdlib>
#include <string>

#include "core.hpp"
#include "platform/base/utf8.hpp"
#include "platform/gpu/env.hpp"

namespace platform::gpu {

namespace {

// The variable's value when it is set and is text; copied, as a later setenv may free it.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!base::is_utf8(text)) return std::nullopt;
  return text;
}

bool env_is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` without the spaces and tabs around it, ASCII letters lowered.
std::string env_word(std::string_view text) {
  while (!text.empty() && env_is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && env_is_blank(text.back())) text.remove_suffix(1);
  std::string word(text);
  for (auto& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

Backends env_backend_named(const std::string& name) {
  if (name == "vulkan" || name == "vk") return Backends::VULKAN;
  if (name == "metal" || name == "mtl") return Backends::METAL;
  if (name == "dx12" || name == "d3d12") return Backends::DX12;
  if (name == "gl" || name == "gles" || name == "opengl") return Backends::GL;
  if (name == "webgpu") return Backends::BROWSER_WEBGPU;
  if (name == "null" || name == "noop") return Backends::NOOP;
  return Backends::NONE;
}

// "1"/"true" on, "0"/"false" off (letter case ignored), none for anything else.
std::optional<bool> env_switch(const char* name) {
  const auto text = env_text(name);
  if (!text) return std::nullopt;
  const auto word = env_word(*text);
  if (word == "1" || word == "true") return true;
  if (word == "0" || word == "false") return false;
  return std::nullopt;
}

// A shader model as "6.N", "6_N" or "6N" (N one digit), kept as 60 + N; 0 (the back end's
// choice) for anything else.
std::uint8_t env_shader_model(std::string_view text) {
  const auto word = env_word(text);
  const bool separated = word.size() == 3 && (word[1] == '.' || word[1] == '_');
  if (!separated && word.size() != 2) return 0;
  const char minor = word.back();
  if (word[0] != '6' || minor < '0' || minor > '9') return 0;
  return static_cast<std::uint8_t>(60 + (minor - '0'));
}

}  // namespace

Backends parse_backends(std::string_view list) {
  auto backends = Backends::NONE;
  while (true) {
    const auto comma = list.find(',');
    backends |= env_backend_named(env_word(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return backends;
}

std::optional<Backends> backends_from_env() {
  const auto text = env_text("GPU_BACKEND");
  if (!text) return std::nullopt;
  return parse_backends(*text);
}

std::optional<PowerPreference> parse_power_preference(std::string_view text) {
  const auto word = env_word(text);
  if (word == "low") return PowerPreference::LowPower;
  if (word == "high") return PowerPreference::HighPerformance;
  if (word == "none") return PowerPreference::None;
  return std::nullopt;
}

std::optional<PowerPreference> power_preference_from_env() {
  const auto text = env_text("GPU_POWER_PREF");
  if (!text) return std::nullopt;
  return parse_power_preference(*text);
}

std::optional<Dx12Compiler> dx12_compiler_from_env() {
  const auto text = env_text("GPU_DX12_COMPILER");
  if (!text) return std::nullopt;
  const auto word = env_word(*text);
  Dx12Compiler compiler;
  if (word == "fxc") {
    compiler.kind = Dx12Compiler::Kind::Fxc;
  } else if (word == "static-dxc") {
    compiler.kind = Dx12Compiler::Kind::StaticDxc;
  } else if (word == "dxc") {
    compiler.kind = Dx12Compiler::Kind::DynamicDxc;
    compiler.library_path = env_text("GPU_DXC_PATH").value_or("");
    compiler.shader_model = env_shader_model(env_text("GPU_DXC_SHADER_MODEL").value_or(""));
  } else {
    return std::nullopt;
  }
  return compiler;
}

std::optional<Gles3MinorVersion> gles_minor_version_from_env() {
  const auto text = env_text("GPU_GLES_MINOR_VERSION");
  if (!text) return std::nullopt;
  const auto word = env_word(*text);
  if (word == "automatic") return Gles3MinorVersion::Automatic;
  if (word == "0") return Gles3MinorVersion::Version0;
  if (word == "1") return Gles3MinorVersion::Version1;
  if (word == "2") return Gles3MinorVersion::Version2;
  return std::nullopt;
}

InstanceFlags default_instance_flags() {
#ifdef NDEBUG
  return InstanceFlags::NONE;
#else
  return InstanceFlags::DEBUG | InstanceFlags::VALIDATION;
#endif
}

InstanceFlags instance_flags_with_env(InstanceFlags flags) {
  struct Switch {
    const char* variable;
    InstanceFlags flag;
  };
  static constexpr Switch SWITCHES[] = {
      {"GPU_DEBUG", InstanceFlags::DEBUG},
      {"GPU_VALIDATION", InstanceFlags::VALIDATION},
      {"GPU_DISCARD_HAL_LABELS", InstanceFlags::DISCARD_HAL_LABELS},
      {"GPU_GPU_BASED_VALIDATION", InstanceFlags::GPU_BASED_VALIDATION},
  };
  for (const auto& s : SWITCHES) {
    if (const auto on = env_switch(s.variable)) flags = *on ? flags | s.flag : flags & ~s.flag;
  }
  return flags;
}

}  // namespace platform::gpu
