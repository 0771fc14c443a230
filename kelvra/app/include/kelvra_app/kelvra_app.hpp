#pragma once

// Everything kelvra_app offers: the application, its sub-applications, plugins and plugin groups, the main
// schedule and its runners. One include for a program that uses the module; the module's own sources and
// other modules include the single headers they need.

#include "kelvra_app/app.hpp"
#include "kelvra_app/main_schedule.hpp"
#include "kelvra_app/panic_handler.hpp"
#include "kelvra_app/plugin.hpp"
#include "kelvra_app/plugin_group.hpp"
#include "kelvra_app/sub_app.hpp"
#include "kelvra_app/task_pool_plugin.hpp"
#include "kelvra_app/terminal_ctrl_c_handler.hpp"
