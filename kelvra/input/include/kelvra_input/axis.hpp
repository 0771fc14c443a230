#pragma once

#include <platform/base/hash.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace kelvra_input::axis {

// Reflection's way to the stored map (kelvra_input/reflect/axis.hpp).
template <class T>
struct AxisFields;

// The last analog value stored for each input of type T. Values are stored as given; a read
// limits them to -1.0 ..= 1.0 (a NaN reads as NaN).
template <class T>
class Axis {
 public:
  using Map = platform::base::HashMap<T, float>;

  [[nodiscard]] std::optional<float> get(const T& input) const {
    auto found = axis_data_.find(input);
    if (found == axis_data_.end()) return std::nullopt;
    const float value = found->second;
    if (std::isnan(value)) return value;
    return std::clamp(value, -1.0F, 1.0F);
  }

  void set(T input, float value) { axis_data_.insert_or_assign(std::move(input), value); }

  [[nodiscard]] const Map& axis_data() const { return axis_data_; }

  friend bool operator==(const Axis&, const Axis&) = default;

 private:
  friend struct AxisFields<T>;

  Map axis_data_;
};

}  // namespace kelvra_input::axis

namespace kelvra_input {
using axis::Axis;
}  // namespace kelvra_input
