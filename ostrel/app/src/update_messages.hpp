/*
 * Holds the fixed sentences that the update code returns as its errors. Paths and system reasons
 * are not part of them; where these are reported, they go to standard error beside the sentence.
 * The first group serves the configuration and the check, the second the download, which can also
 * end with sentences of the first, such as CLOCK.
 */
#pragma once

#include "ostrel_app/updater.hpp"

// Every sentence the update check and the download can end with.
namespace ostrel_app::updater::messages {

inline constexpr Message INSTALLATION_PATH = "Installation path unavailable.";
inline constexpr Message CONFIG_UNREADABLE = "Update configuration could not be read.";
inline constexpr Message CONFIG_INVALID = "Update configuration is invalid.";
inline constexpr Message CONFIG_INCOMPLETE = "Update configuration is incomplete.";
inline constexpr Message ADDRESS_INVALID = "Update address is invalid.";
// check_artifact gives this for a checksum that does not decode to 32 bytes.
inline constexpr Message HEX_INVALID = "Update signature or checksum is invalid.";
inline constexpr Message NO_CONNECTION = "Secure update connection is unavailable.";
inline constexpr Message UNREACHABLE = "Updates could not be reached. Try again later.";
inline constexpr Message INFO_UNREADABLE = "Update information could not be read.";
inline constexpr Message CLOCK = "Check your device clock and try again.";
inline constexpr Message INFO_TOO_LARGE = "Update information is too large.";
inline constexpr Message INFO_INVALID = "Update information is invalid.";
inline constexpr Message NOT_VERIFIED = "Update signature could not be verified.";
inline constexpr Message INCOMPATIBLE = "Update information is incompatible.";
// Covers a release time in the future and a validity of over 31 days as well as a past expiry.
inline constexpr Message EXPIRED_OR_CLOCK =
    "Update information has expired or your device clock is incorrect.";
inline constexpr Message OLDER = "An older update was rejected. Your installation was not changed.";
inline constexpr Message PACKAGE_LIST = "Update package list is invalid.";
// Given for an unknown target and for a target listed twice.
inline constexpr Message PLATFORM_LIST = "Update platform list is invalid.";
// Another origin than the envelope's, a path not ending in .zip, or a size of zero or above the
// limit.
inline constexpr Message PACKAGE_INVALID = "Update package is invalid.";
inline constexpr Message NO_PACKAGE = "No update package is available for this computer.";

// For a release that passed the check but ran out before its download began.
inline constexpr Message RELEASE_EXPIRED = "Update information expired. Check for updates again.";
inline constexpr Message PACKAGE_ADDRESS = "Update package address is invalid.";
inline constexpr Message NOT_STARTED = "Download could not start. Try again later.";
inline constexpr Message BAD_RESPONSE = "Download response is invalid.";
inline constexpr Message NO_FOLDER = "Could not create the update folder.";
inline constexpr Message STAGE_CLOCK = "Check your device clock.";
inline constexpr Message NOT_SAVED = "Could not save the update.";
inline constexpr Message INTERRUPTED = "Download interrupted. Try again.";
inline constexpr Message WRONG_SIZE = "Downloaded package has an incorrect size.";
// Given for any failed write of the body, so the actual reason has to be read on standard error.
inline constexpr Message DISK_FULL = "Could not save the update. Check free disk space.";
inline constexpr Message FAILED_VERIFICATION =
    "Downloaded package failed verification. Nothing was installed.";
inline constexpr Message NOT_FINISHED = "Could not finish saving the update.";

}  // namespace ostrel_app::updater::messages
