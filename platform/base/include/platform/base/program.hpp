#pragma once

#include <functional>
#include <string_view>

// The outer frame of every program of the tree: how a failure that ends the program reaches the
// user. Each `main` hands its body to `run_program`:
//
//   int main(int argc, char** argv) {
//     return platform::base::run_program("ostrel-world-gen", [&] { return run(argc, argv); });
//   }
namespace platform::base {

// Runs `body` as the program called `name` and answers the exit status for `main` to return.
//
// Before the body starts it installs, for the rest of the process:
// - a panic hook that writes "<name>: <message>" and a line feed to standard error for every panic
//   of every thread, as it is raised, so a panic that ends a worker or the render thread is seen too;
// - a terminate handler for an exception that leaves a thread: a panic (already reported) ends the
//   process with status 1, another exception first writes "<name>: <what>"; a terminate without an
//   exception keeps the runtime's handler;
// - SIGXFSZ ignored: a write past the file-size limit (`ulimit -f`) fails with "File too large",
//   which the writer reports and cleans up after, instead of the signal ending the process at once
//   and leaving its temporary files behind. The children `platform::process` starts get the default
//   action back.
//
// The status is the body's own result; 1 when a panic leaves it (reported once, by the hook); 1 after
// "<name>: <what>" when another exception leaves it.
int run_program(std::string_view name, const std::function<int()>& body);

}  // namespace platform::base
