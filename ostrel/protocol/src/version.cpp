/*
 * Tells whether a version record fits this build, and turns an avatar id into its wire text.
 */
#include "ostrel_protocol/version.hpp"

#include "ostrel_protocol/player_state.hpp"

namespace ostrel_protocol {

bool is_compatible(const VersionInfo& version) noexcept {
  // The minimum is a lower bound; the other three must match exactly.
  return version.protocol_version == PROTOCOL_VERSION && version.minimum_client_version <= CLIENT_VERSION &&
         version.layout_revision == LAYOUT_REVISION && version.catalog_revision == CATALOG_REVISION;
}

std::string_view avatar_name(AvatarId avatar) noexcept {
  switch (avatar) {
    case AvatarId::LorvinHumanVbndV01:
      return "lorvin-human-vbnd-v01";
  }
  return "lorvin-human-vbnd-v01";
}

}  // namespace ostrel_protocol
