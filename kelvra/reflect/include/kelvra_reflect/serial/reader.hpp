#pragma once

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/options.hpp>
#include <platform/serial/error.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The typed reader: reads one value of a registered type from any reader of the serialisation layer
// (in practice the object-notation text reader), guided by the registry. A registration's
// ReflectDeserialize reads the type in its own form; otherwise the kind of its type information
// decides which shape is asked of the reader, and a dynamic value of that kind is built, marked with
// the type it represents and, when the registration has ReflectFromReflect and the conversion takes,
// turned into the concrete value.
//
// Every nested value (field, element, key, value, payload) is read by a nested typed reader for the
// registration of its declared type. Each read pushes its type onto the calling thread's
// TypeInfoStack and pops it on the way out, so errors made here can name the chain of types being
// read: "message (stack: `game::Scene` -> `std::HashMap<u32, game::Item>`)".
namespace kelvra_reflect {

// The chain of types being read, outermost first. The records are static; only the array is owned.
class TypeInfoStack {
 public:
  void push(const TypeInfo& info) { stack_.push_back(&info); }
  // Empties the stack (keeping its storage for the next read).
  void clear() noexcept { stack_.clear(); }
  // Removes the last entry; nothing when empty.
  void pop() {
    if (!stack_.empty()) stack_.pop_back();
  }
  [[nodiscard]] usize len() const noexcept { return stack_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return stack_.empty(); }
  [[nodiscard]] auto begin() const noexcept { return stack_.begin(); }
  [[nodiscard]] auto end() const noexcept { return stack_.end(); }
  // "`a` -> `b` -> `c`" with each entry's full type path; nothing when empty.
  [[nodiscard]] std::string text() const;
  FmtResult debug(Formatter& f) const;

 private:
  std::vector<const TypeInfo*> stack_;
};

// The calling thread's stack, borrowed: any number of shared borrows or one exclusive one at a
// time; a conflicting borrow stops the program.
namespace type_info_stack {

class SharedBorrow {
 public:
  SharedBorrow();
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow();
  const TypeInfoStack& operator*() const noexcept { return *stack_; }
  const TypeInfoStack* operator->() const noexcept { return stack_; }

 private:
  const TypeInfoStack* stack_;
};

class ExclusiveBorrow {
 public:
  ExclusiveBorrow();
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow();
  TypeInfoStack& operator*() const noexcept { return *stack_; }
  TypeInfoStack* operator->() const noexcept { return stack_; }

 private:
  TypeInfoStack* stack_;
};

// A copy of the calling thread's stack.
[[nodiscard]] TypeInfoStack snapshot();

}  // namespace type_info_stack

// A reader error whose text is `message`, then " (stack: ", the calling thread's stack and ")".
[[nodiscard]] platform::serial::Error make_custom_error(std::string_view message);

// A list of names for an error text: "`a`, `b`, `c`" (nothing for an empty list).
class ExpectedValues {
 public:
  ExpectedValues() = default;
  explicit ExpectedValues(std::span<const std::string_view> names) : names_(names.begin(), names.end()) {}
  template <class Range>
  static ExpectedValues of(const Range& names) {
    ExpectedValues out;
    for (std::string_view name : names) out.names_.push_back(name);
    return out;
  }
  [[nodiscard]] std::string text() const;
  FmtResult debug(Formatter& f) const;

 private:
  std::vector<std::string_view> names_;
};

// A record that reads a type with the registry at hand. No built-in type carries one; the typed
// reader consults it after ReflectDeserialize.
struct ReflectDeserializeWithRegistry {
  platform::serial::Result<PartialReflectBox> (*read_value_with_registry)(platform::serial::Reader&,
                                                                          const TypeRegistry&);

  // The value, or the function's error text with the calling thread's type chain added.
  [[nodiscard]] platform::serial::Result<PartialReflectBox> deserialize(platform::serial::Reader& reader,
                                                                        const TypeRegistry& registry) const;
};

// A read request for one value of the registration's type. The registration and the registry must
// outlive the read; the registry is only read.
class TypedReflectDeserializer final : public platform::serial::Seed {
 public:
  // A top-level request: empties the calling thread's type chain.
  TypedReflectDeserializer(const TypeRegistration& registration, const TypeRegistry& registry);

  // A request for a value nested in one being read: the type chain is left as it is.
  struct Nested {};
  TypedReflectDeserializer(Nested, const TypeRegistration& registration,
                           const TypeRegistry& registry) noexcept
      : registration_(&registration), registry_(&registry) {}

  platform::serial::Status read(platform::serial::Reader& reader) override;

  // The value read (once `read` succeeded).
  [[nodiscard]] std::optional<PartialReflectBox>& value() noexcept { return value_; }
  [[nodiscard]] PartialReflectBox take();

 private:
  platform::serial::Status read_kind(platform::serial::Reader& reader);

  const TypeRegistration* registration_;
  const TypeRegistry* registry_;
  std::optional<PartialReflectBox> value_;
};

// A read request for a registration named in the text by its full type path (exactly; short paths
// are not tried).
class TypeRegistrationDeserializer final : public platform::serial::Seed {
 public:
  explicit TypeRegistrationDeserializer(const TypeRegistry& registry) noexcept : registry_(&registry) {}
  platform::serial::Status read(platform::serial::Reader& reader) override;
  // The registration read (once `read` succeeded).
  [[nodiscard]] const TypeRegistration* value() const noexcept { return value_; }

 private:
  const TypeRegistry* registry_;
  const TypeRegistration* value_ = nullptr;
};

// One value of the registration's type from `reader`, as a top-level read.
[[nodiscard]] platform::serial::Result<PartialReflectBox> read_reflect(platform::serial::Reader& reader,
                                                                       const TypeRegistration& registration,
                                                                       const TypeRegistry& registry);

// One value of the registration's type from the whole of an object-notation text.
[[nodiscard]] platform::serial::Result<PartialReflectBox> read_reflect_text(
    std::string_view text, const TypeRegistration& registration, const TypeRegistry& registry,
    platform::ron::ReadOptions options = {});

// Whether an enum's type information is that of the optional value ("std::Option<T>").
[[nodiscard]] bool is_option_type(const TypeInfo& info);

}  // namespace kelvra_reflect
