#include "kelvra_pbr/renderer_plugins.hpp"
