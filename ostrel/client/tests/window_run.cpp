#include "window_run.hpp"

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel_client::window_run {

namespace {

// The GL, SDL and X libraries and the driver keep allocations until the process ends.
constexpr const char* WINDOW_RUN_SUPPRESSIONS =
    "leak:swrast_dri\nleak:libgallium\nleak:libGLX\nleak:libGL.so\nleak:libGLdispatch\nleak:libglapi\n"
    "leak:libLLVM\nleak:libSDL2\nleak:libdbus\nleak:libX11\nleak:libxcb\nleak:libvulkan_lvp\nleak:libvulkan."
    "so\n";

}  // namespace

int closed_local_port() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return 9;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 9;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(socket);
  return port;
}

std::map<std::string, std::string> window_run_environment(const std::string& display,
                                                          const std::filesystem::path& folder) {
  auto environment = platform::gui::testing::window_environment(display);
  environment["VK_ICD_FILENAMES"] = VULKAN_DRIVER_FILE;
  if (environment.contains("LSAN_OPTIONS")) {
    // The driver is loaded from the start so that its allocations keep a module name to the end.
    const std::filesystem::path suppressions = folder / "lsan.supp";
    std::ofstream(suppressions) << WINDOW_RUN_SUPPRESSIONS;
    environment["LSAN_OPTIONS"] = "suppressions=" + suppressions.string();
    environment["LD_PRELOAD"] += std::string(environment["LD_PRELOAD"].empty() ? "" : ":") + VULKAN_DRIVER;
  }
  return environment;
}

}  // namespace ostrel_client::window_run
