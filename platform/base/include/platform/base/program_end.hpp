#pragma once

// Work that must be done when the program begins to end, before any static destructor or exit
// handler runs, whatever their order of registration.
//
// `exit` (and a return from `main`, which calls it) first destroys the thread-local values of the
// thread that called it, and only then runs the exit handlers and static destructors, in the
// reverse order of their registration. A library loaded at run time (a GPU driver) registers
// destructors of its own at any time, also lazily, on first use in the middle of a frame, so an
// exit handler registered by us at any one moment may run after some of them. A thread-local value
// of the ending thread is destroyed before all of them: its destructor runs the hooks registered
// here. `quick_exit` and `_Exit` destroy nothing and run no hook.
//
// A thread is watched when its thread-local values are destroyed only because the program ends:
// the main thread always (from the program's start on, by a static initialiser of this library),
// another thread while a `ProgramEndWatch` lives on it. A thread whose body returns has left the
// watch's scope by then, so its own end runs no hook. An `exit` from a thread that is not watched
// runs none either.

namespace platform::base {

// Registers `hook` to run once, on the thread that ends the program, when it begins to end. Hooks
// run in the order of their registration; one registered twice runs twice. A hook must not end the
// program, and runs while other threads go on.
void at_program_end(void (*hook)());

// Watches the thread that makes it for as long as it lives; made at the top of a thread's body.
class ProgramEndWatch {
 public:
  ProgramEndWatch();
  ProgramEndWatch(const ProgramEndWatch&) = delete;
  ProgramEndWatch& operator=(const ProgramEndWatch&) = delete;
  ~ProgramEndWatch();
};

}  // namespace platform::base
