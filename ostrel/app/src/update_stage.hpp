#pragma once

#include "ostrel_app/https.hpp"
#include "ostrel_app/updater.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

// The file half of a download, over any source of body bytes, so that it can run without a
// connection.
namespace ostrel_app::updater::internal {

// Fills the buffer with the next body bytes, at most its size; 0 at the end of the body.
using BodyRead =
    std::function<platform::base::Expected<std::size_t, https::ReadError>(std::span<std::uint8_t>)>;

[[nodiscard]] platform::base::Expected<std::filesystem::path, Message> stage_body(
    const BodyRead& read, const Release& release, const std::filesystem::path& updates_folder);

}  // namespace ostrel_app::updater::internal
