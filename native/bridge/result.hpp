#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorvel {

// Why something failed, as the page or the user may read it: the system's own text or ours. Never
// carries a secret.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// The outcome of every fallible call from the stores and openers up to the dispatcher: a value, or
// the Error that replaced it. Absence that is not a failure (nothing stored under a key) is part
// of T, as an optional.
template <typename T>
class Result;

// What a Result<T> is made from besides an Error: anything a T is made from.
template <typename U, typename T>
concept ValueFor = std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Error> &&
                   !std::same_as<std::remove_cvref_t<U>, Result<T>>;

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit both ways, so that a function returns its value or its Error as they are.
  template <ValueFor<T> U = T>
  Result(U&& value)  // NOLINT(bugprone-forwarding-reference-overload): never a Result
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // Only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace quorvel
