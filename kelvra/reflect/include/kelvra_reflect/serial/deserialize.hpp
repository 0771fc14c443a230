#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/reflect.hpp>

#include <platform/serial/error.hpp>
#include <platform/serial/form.hpp>
#include <platform/serial/reader.hpp>

#include <utility>

// The record that reads a type in its own written form (its platform::serial::Form) from any reader
// of the serialisation layer, giving an owned reflected value.
namespace kelvra_reflect {

namespace deserialize_detail {

template <class T>
platform::serial::Result<ReflectBox> read_value(platform::serial::Reader& reader) {
  platform::serial::Result<T> value = platform::serial::Form<T>::read(reader);
  if (!value) return platform::serial::fail(std::move(value).error());
  return reflect_box(std::move(*value));
}

}  // namespace deserialize_detail

struct ReflectDeserialize {
  platform::serial::Result<ReflectBox> (*read_value)(platform::serial::Reader&);

  // The value read, or the reader's (or the form's) own error, unchanged: nothing is added to its text.
  [[nodiscard]] platform::serial::Result<ReflectBox> deserialize(platform::serial::Reader& reader) const {
    return read_value(reader);
  }

  template <Reflected T>
  requires platform::serial::Serializable<T>
  static ReflectDeserialize from_type() {
    return ReflectDeserialize{.read_value = &deserialize_detail::read_value<T>};
  }
};

}  // namespace kelvra_reflect
