#pragma once

namespace ostrel_app {

// Opens the launcher's window and runs it until it is closed; the process's exit status: 0 after a
// normal close, 1 when the window cannot be created (its font cannot be read, for one).
int main();

}  // namespace ostrel_app
