#pragma once

#include <optional>

// A fault planted in the next saves, so tests can see what a failing disk
// leaves behind. Never set outside tests.
namespace ostrel_app::preferences::internal {

enum class SaveStep { Create, Write, Sync, Rename };

struct SaveFault {
  SaveStep step = SaveStep::Write;
  int error = 0;  // the errno value the step fails with
};

// Every save fails at `fault->step` with its error until this is reset.
void set_save_fault(std::optional<SaveFault> fault);

}  // namespace ostrel_app::preferences::internal
