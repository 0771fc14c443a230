#pragma once

// The leak checker's suppressions for test programs that reach a real GPU driver: the software
// rasteriser, the Vulkan loader, SDL (with its D-Bus connection) and Xlib keep allocations until the
// process ends. Include this header in exactly one source file of such a test program.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp\nleak:libLLVM\nleak:libvulkan.so\nleak:libgallium\n"
         "leak:libSDL2\nleak:libX11\nleak:libxcb\nleak:libdbus\n";
}
