#pragma once

namespace platform::base {

// One visitor made of several call operators, for std::visit over a variant:
// `std::visit(Overloaded{[](int) {...}, [](const std::string&) {...}}, value)`.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace platform::base
