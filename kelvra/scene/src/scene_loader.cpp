/*
 * Loads a scene asset by reading all bytes of a file and parsing them as RON against the type
 * registry. The asynchronous load only gathers the bytes and passes them to the synchronous read,
 * which does the parsing. Failures of either step come back as one SceneLoaderError, which holds
 * an input error or a parse error.
 */
#include "kelvra_scene/scene_loader.hpp"

#include "kelvra_scene/scene_format.hpp"

#include <kelvra_asset/io/reader.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/ron/reader.hpp>

#include <array>
#include <utility>
#include <vector>

namespace kelvra_scene::scene_loader {

namespace {

constexpr std::array<std::string_view, 2> SCENE_EXTENSIONS = {"scn", "scn.ron"};

}  // namespace

const std::span<const std::string_view> SceneLoader::EXTENSIONS = SCENE_EXTENSIONS;

// An error that is not an input error is taken to be a parse error, so parse() is dereferenced
// without a test. debug_string relies on the same rule.
std::string SceneLoaderError::to_string() const {
  if (const kelvra_asset::IoError* error = io())
    return "Error while trying to read the scene file: " + error->to_string();
  return "Could not parse ron: " + parse()->to_string();
}

std::string SceneLoaderError::debug_string() const {
  if (const kelvra_asset::IoError* error = io()) return "Io(" + error->debug_string() + ")";
  return "SpannedParseError(" + parse()->debug_text() + ")";
}

// The world must already hold AppTypeRegistry. Later reads go through the registry kept here and
// need no world.
SceneLoader::SceneLoader(kelvra_ecs::World& world)
    : type_registry_(world.resource<kelvra_ecs::reflect::AppTypeRegistry>().registry) {}

kelvra_tasks::Async<platform::base::Expected<DynamicScene, SceneLoaderError>> SceneLoader::load(
    kelvra_asset::io::Reader& reader, const std::monostate&, kelvra_asset::LoadContext&) const {
  using Result = platform::base::Expected<DynamicScene, SceneLoaderError>;
  // Lives in the coroutine's frame, so the buffer stays valid while the read is suspended.
  std::vector<std::uint8_t> bytes;
  auto reading = reader.read_to_end(bytes);
  auto read_all = co_await std::move(reading);
  if (!read_all)
    co_return Result(platform::base::Unexpected(SceneLoaderError::Io(std::move(read_all).error())));
  co_return read(bytes);
}

platform::base::Expected<DynamicScene, SceneLoaderError> SceneLoader::read(
    std::span<const std::uint8_t> bytes) const {
  using platform::base::Unexpected;
  platform::ron::TextReader reader(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Text the reader refuses as a whole (not UTF-8, malformed extension attributes) fails before the
  // registry is locked.
  if (const std::optional<platform::serial::Error>& fault = reader.pending_error()) {
    return Unexpected(SceneLoaderError::SpannedParseError(*fault));
  }
  // The lambda limits the lifetime of the read guard: the registry is unlocked again before the
  // error is handled below.
  platform::serial::Result<DynamicScene> scene = [&] {
    const kelvra_reflect::TypeRegistryArc::ReadGuard registry = type_registry_.read();
    return read_scene(reader, *registry);
  }();
  if (!scene) {
    platform::serial::Error error = std::move(scene).error();
    // An error that already has a position keeps it. Others, such as one made by a visitor, get
    // the place where the reader stopped.
    if (!error.position()) error.set_position(reader.position());
    return Unexpected(SceneLoaderError::SpannedParseError(std::move(error)));
  }
  return std::move(*scene);
}

}  // namespace kelvra_scene::scene_loader
