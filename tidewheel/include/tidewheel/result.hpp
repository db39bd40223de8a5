// The one result type of the library: a value or a TidewheelError.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "tidewheel/error.hpp"

namespace tidewheel {

// Wraps an error so that `return Err{...}` reads as the failure path of a Result.
struct Err {
  TidewheelError error;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(Err err) : state_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT(implicit)

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const TidewheelError& error() const& { return std::get<1>(state_); }
  TidewheelError&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, TidewheelError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err err) : error_(std::move(err.error)) {}  // NOLINT(implicit)

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const TidewheelError& error() const& { return *error_; }
  TidewheelError&& error() && { return std::move(*error_); }

 private:
  std::optional<TidewheelError> error_;
};

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace tidewheel
