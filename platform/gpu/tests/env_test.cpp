/*
 * Checks how text from environment variables becomes back end sets, power preferences, shader
 * compiler choices and instance flags. The parsers are tested directly on strings, and the readers
 * through guards that set a variable for one block and restore it at the end. A reader must be
 * called while its guard is alive. The recurring distinction is between a variable that is unset
 * or not text, one that is set but unrecognised, and one that names a known value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/gpu/env.hpp"

namespace platform::gpu::env_test {

// Sets (or, with none, unsets) a variable for the life of the guard, then puts back what was there.
class EnvGuard {
 public:
  // The old value is copied into a string before the variable is changed, because setenv or
  // unsetenv may invalidate the pointer getenv returned.
  EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A copy would restore the variable a second time, possibly after a later guard had set it.
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  // Guards in one block unwind in reverse order, so two guards on the same name would still end
  // with the outermost saved value.
  ~EnvGuard() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  // No value means the variable was unset, which is kept apart from being set to an empty string
  // so the destructor can restore either state.
  std::optional<std::string> saved_;
};

// Bytes that are no UTF-8 text: a lone continuation byte and an overlong slash.
const std::string NOT_TEXT = "vk\x80\xC0\xAF";

TEST(GpuEnv, ParseBackends) {
  struct Case {
    const char* list;
    Backends expected;
  };
  // The list is split at commas, blanks around each name are dropped and case is ignored: \"
  // Vulkan, null \" gives VULKAN and NOOP. Unknown names add nothing and do not spoil the known
  // ones, and aliases such as dx12 and d3d12 fold into one flag.
  const Case cases[] = {
      {" Vulkan, null ", Backends::VULKAN | Backends::NOOP},
      {"METAL", Backends::METAL},
      {"vk,,gl", Backends::VULKAN | Backends::GL},
      {"dx12, d3d12", Backends::DX12},
      {"\tMtl\t,OpenGL", Backends::METAL | Backends::GL},
      {"gles,webgpu , Noop", Backends::GL | Backends::BROWSER_WEBGPU | Backends::NOOP},
      {"foo", Backends::NONE},
      {"foo, vulkan, bar", Backends::VULKAN},
      {"", Backends::NONE},
      {" , ,", Backends::NONE},
      {"vul kan", Backends::NONE},  // spaces inside a name are not ignored
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backends(c.list), c.expected) << '"' << c.list << '"';
}

TEST(GpuEnv, ParsePowerPreference) {
  EXPECT_EQ(parse_power_preference("LOW"), PowerPreference::LowPower);
  EXPECT_EQ(parse_power_preference("High"), PowerPreference::HighPerformance);
  // The word none is a recognised answer and yields a value, unlike the unknown words below, which
  // yield no value at all.
  EXPECT_EQ(parse_power_preference("none"), PowerPreference::None);
  EXPECT_EQ(parse_power_preference(" low "), PowerPreference::LowPower);
  EXPECT_FALSE(parse_power_preference("medium").has_value());
  EXPECT_FALSE(parse_power_preference("").has_value());
  EXPECT_FALSE(parse_power_preference("lowpower").has_value());
}

TEST(GpuEnv, ReadersTakeSetTextAndIgnoreUnsetOrNonText) {
  {
    const EnvGuard guard("GPU_BACKEND", "vulkan,noop");
    EXPECT_EQ(backends_from_env(), Backends::VULKAN | Backends::NOOP);
  }
  {
    const EnvGuard guard("GPU_BACKEND", "nothing known");
    EXPECT_EQ(backends_from_env(), Backends::NONE);  // set, but naming none: the empty set
  }
  {
    const EnvGuard guard("GPU_POWER_PREF", "high");
    EXPECT_EQ(power_preference_from_env(), PowerPreference::HighPerformance);
  }
  {
    // An unknown word here reads the same as an unset variable, whereas an unknown back end name
    // gives a set but empty result.
    const EnvGuard guard("GPU_POWER_PREF", "fast");
    EXPECT_FALSE(power_preference_from_env().has_value());
  }
  {
    const EnvGuard guard("GPU_GLES_MINOR_VERSION", "2");
    EXPECT_EQ(gles_minor_version_from_env(), Gles3MinorVersion::Version2);
  }
  {
    const EnvGuard guard("GPU_GLES_MINOR_VERSION", "Automatic");
    EXPECT_EQ(gles_minor_version_from_env(), Gles3MinorVersion::Automatic);
  }
  {
    const EnvGuard guard("GPU_GLES_MINOR_VERSION", "3");
    EXPECT_FALSE(gles_minor_version_from_env().has_value());
  }
  // The first pass unsets all four variables and the second fills them with bytes that are not
  // text. Every reader must give no value in both.
  for (const auto& value : {std::optional<std::string>{}, std::optional<std::string>{NOT_TEXT}}) {
    const EnvGuard backend("GPU_BACKEND", value);
    const EnvGuard power("GPU_POWER_PREF", value);
    const EnvGuard compiler("GPU_DX12_COMPILER", value);
    const EnvGuard gles("GPU_GLES_MINOR_VERSION", value);
    EXPECT_FALSE(backends_from_env().has_value());
    EXPECT_FALSE(power_preference_from_env().has_value());
    EXPECT_FALSE(dx12_compiler_from_env().has_value());
    EXPECT_FALSE(gles_minor_version_from_env().has_value());
  }
}

TEST(GpuEnv, Dx12CompilerKeepsPathAndShaderModel) {
  {
    const EnvGuard compiler("GPU_DX12_COMPILER", "DXC");
    const EnvGuard path("GPU_DXC_PATH", "C:/dxc/dxcompiler.dll");
    // The version is stored as one number without its dot, so 6.5 becomes 65.
    const EnvGuard model("GPU_DXC_SHADER_MODEL", "6.5");
    const auto got = dx12_compiler_from_env();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, Dx12Compiler::Kind::DynamicDxc);
    EXPECT_EQ(got->library_path, "C:/dxc/dxcompiler.dll");
    EXPECT_EQ(got->shader_model, 65);
  }
  {
    const EnvGuard compiler("GPU_DX12_COMPILER", "dxc");
    // Neither an unusable path nor an unknown shader model makes the reader reject the compiler
    // itself; got must still hold a value.
    const EnvGuard path("GPU_DXC_PATH", NOT_TEXT);
    const EnvGuard model("GPU_DXC_SHADER_MODEL", "7.0");
    const auto got = dx12_compiler_from_env();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->library_path, "");
    EXPECT_EQ(got->shader_model, 0);  // not a shader model: the back end's choice
  }
  {
    const EnvGuard compiler("GPU_DX12_COMPILER", "static-dxc");
    EXPECT_EQ(dx12_compiler_from_env()->kind, Dx12Compiler::Kind::StaticDxc);
  }
  {
    const EnvGuard compiler("GPU_DX12_COMPILER", "fxc");
    // The whole value is compared, so choosing fxc must equal a default-constructed Dx12Compiler
    // in every field.
    EXPECT_EQ(dx12_compiler_from_env(), Dx12Compiler{});
  }
  {
    const EnvGuard compiler("GPU_DX12_COMPILER", "dxil");
    EXPECT_FALSE(dx12_compiler_from_env().has_value());
  }
}

TEST(GpuEnv, InstanceFlagSwitches) {
#ifdef NDEBUG
  // The expected default follows the NDEBUG setting this test is compiled with, so the code under
  // test must be built the same way.
  EXPECT_EQ(default_instance_flags(), InstanceFlags::NONE);
#else
  EXPECT_EQ(default_instance_flags(), InstanceFlags::DEBUG | InstanceFlags::VALIDATION);
#endif
  const auto start = InstanceFlags::DEBUG | InstanceFlags::VALIDATION;
  {
    // All four switches are pinned in each block so the caller's environment cannot leak in. From
    // DEBUG and VALIDATION, \"0\" clears DEBUG, \"yes\" leaves VALIDATION alone, and \"TRUE\" and
    // \"1\" add the other two flags.
    const EnvGuard debug("GPU_DEBUG", "0");
    const EnvGuard validation("GPU_VALIDATION", "yes");  // not a switch value: unchanged
    const EnvGuard labels("GPU_DISCARD_HAL_LABELS", "TRUE");
    const EnvGuard gpu("GPU_GPU_BASED_VALIDATION", "1");
    EXPECT_EQ(instance_flags_with_env(start), InstanceFlags::VALIDATION | InstanceFlags::DISCARD_HAL_LABELS |
                                                  InstanceFlags::GPU_BASED_VALIDATION);
  }
  {
    // An unset switch keeps the starting flag, so DEBUG stays, while \"False\" clears VALIDATION
    // whatever its letter case.
    const EnvGuard debug("GPU_DEBUG", std::nullopt);
    const EnvGuard validation("GPU_VALIDATION", "False");
    const EnvGuard labels("GPU_DISCARD_HAL_LABELS", NOT_TEXT);
    const EnvGuard gpu("GPU_GPU_BASED_VALIDATION", "");
    EXPECT_EQ(instance_flags_with_env(start), InstanceFlags::DEBUG);
    // Flags no switch names pass through.
    EXPECT_EQ(instance_flags_with_env(InstanceFlags::ALLOW_UNDERLYING_NONCOMPLIANT_ADAPTER),
              InstanceFlags::ALLOW_UNDERLYING_NONCOMPLIANT_ADAPTER);
  }
}

}  // namespace platform::gpu::env_test
