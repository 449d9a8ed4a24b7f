// Failures as values: what every layer below the run gives back when it
// cannot go on.
//
// Only the run ends the run (src/front/run.cc, through endRun). Everything
// below it reports a failure by returning it, the way git's lockfile API
// returns -1 and leaves the dying to its caller: the exit code that ends the
// run and the text for its message's "%s". The caller passes it up unchanged
// (VELMORA_TRY) after putting right what it holds (a lock, a half-written
// message), so that what the base, the screen and the receipt hold is the
// same as when the old code ended the process at the spot.
#pragma once

#include <string>
#include <utility>

namespace velmora {

/// Why a step cannot go on: `code` is the exit code the run ends with (see
/// core/exit.h), `text` what goes into its message's "%s" (for code 1, the
/// window kit's own text). Code 0 is a stop that is no error: the usage text
/// was asked for, or there is no answer file to read.
struct Failure {
  Failure() = default;
  Failure(int failureCode, std::string failureText, std::string failureCause = {})
      : code(failureCode), text(std::move(failureText)), cause(std::move(failureCause)) {}

  int code = 0;
  std::string text;
  /// Why, as the system gave it, where there is such a reason ("locked by
  /// another program", "No such file or directory"), or empty. The exit
  /// message leaves it out; the run log writes it behind the message.
  std::string cause;
};

/// `failure` with `cause` as its cause.
inline Failure withCause(Failure failure, const char* cause) {
  failure.cause = cause ? cause : "";
  return failure;
}

/// The outcome of a step that gives no value: ok, or a Failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT: implicit by design
  bool ok() const { return !failed_; }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
  bool failed_ = false;
};

/// The outcome of a step that gives a value: the value, or a Failure (an
/// expected-like type; C++20 has no std::expected).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT
  bool ok() const { return !failed_; }
  const T& value() const { return value_; }
  T& value() { return value_; }
  const Failure& failure() const { return failure_; }
  Status status() const { return failed_ ? Status(failure_) : Status(); }

 private:
  T value_{};
  Failure failure_;
  bool failed_ = false;
};

/// Passes a failure of `expression` (a Status or a Result) up to the caller.
#define VELMORA_TRY(expression)                          \
  do {                                                   \
    auto&& velmora_try_outcome = (expression);           \
    if (!velmora_try_outcome.ok()) return velmora_try_outcome.failure(); \
  } while (false)

}  // namespace velmora
