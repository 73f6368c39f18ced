// Replaces a replaceable value (a function object or setting of a component) for one scope
// and puts the old one back when the scope ends.
#pragma once

#include <utility>

namespace varno::testing {

template <class T>
class ScopedOverride {
 public:
  template <class U>
  ScopedOverride(T& target, U&& value)
      : target_(target), old_(std::exchange(target, T(std::forward<U>(value)))) {}
  ~ScopedOverride() { target_ = std::move(old_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& target_;
  T old_;
};

template <class T, class U>
ScopedOverride(T&, U&&) -> ScopedOverride<T>;

}  // namespace varno::testing
