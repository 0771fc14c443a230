// The typed reader's shared pieces: the per-thread chain of types being read, the error texts that
// name it and the lists of names in those texts.
#include <kelvra_reflect/serial/reader.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_reflect {

std::string TypeInfoStack::text() const {
  std::string out;
  for (const TypeInfo* info : stack_) {
    if (!out.empty()) out += " -> ";
    out += '`';
    out += info->type_path();
    out += '`';
  }
  return out;
}

FmtResult TypeInfoStack::debug(Formatter& f) const { return f.write_str(text()); }

namespace type_info_stack {

namespace {

// The thread's stack and its borrow count: -1 while borrowed exclusively, else the shared borrows.
struct Cell {
  TypeInfoStack stack;
  int borrows = 0;
};

Cell& cell() {
  // The thread's own: it ends with its thread.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  thread_local Cell thread_cell;
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  return thread_cell;
}

}  // namespace

SharedBorrow::SharedBorrow() {
  Cell& c = cell();
  if (c.borrows < 0) platform::base::panic("the type info stack is already borrowed exclusively");
  ++c.borrows;
  stack_ = &c.stack;
}
SharedBorrow::~SharedBorrow() { --cell().borrows; }

ExclusiveBorrow::ExclusiveBorrow() {
  Cell& c = cell();
  if (c.borrows != 0) platform::base::panic("the type info stack is already borrowed");
  c.borrows = -1;
  stack_ = &c.stack;
}
ExclusiveBorrow::~ExclusiveBorrow() { cell().borrows = 0; }

TypeInfoStack snapshot() { return *SharedBorrow(); }

}  // namespace type_info_stack

platform::serial::Error make_custom_error(std::string_view message) {
  std::string text(message);
  text += " (stack: ";
  text += type_info_stack::SharedBorrow()->text();
  text += ')';
  return platform::serial::Error::custom(std::move(text));
}

std::string ExpectedValues::text() const {
  std::string out;
  bool first = true;
  for (std::string_view name : names_) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

FmtResult ExpectedValues::debug(Formatter& f) const { return f.write_str(text()); }

platform::serial::Result<PartialReflectBox> ReflectDeserializeWithRegistry::deserialize(
    platform::serial::Reader& reader, const TypeRegistry& registry) const {
  auto value = read_value_with_registry(reader, registry);
  if (!value) return platform::serial::fail(make_custom_error(value.error().message()));
  return value;
}

}  // namespace kelvra_reflect
