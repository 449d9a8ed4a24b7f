// What a system call gives back: its value, or the reason it failed as the
// system numbered it (an errno value; on Windows the GetLastError code mapped
// to the same numbers). The reason travels as part of the value, so that no
// caller above the platform reads errno; what a failure means to the run,
// and its exit code, is decided where it is met.
#pragma once

#include <cerrno>
#include <cstddef>

namespace velmora {

/// The system's text for an error number ("No space left on device").
const char* systemErrorText(int errorNumber);

/// Ok, or the errno value of a failed call.
class OsStatus {
 public:
  OsStatus() = default;
  /// A failure for `errorNumber`; 0 is taken as EIO, so that a failure is
  /// never mistaken for a success.
  static OsStatus failed(int errorNumber) {
    OsStatus status;
    status.error_ = errorNumber != 0 ? errorNumber : EIO;
    return status;
  }

  bool ok() const { return error_ == 0; }
  /// True when the call succeeded, so that `if (!commitFile(file))` reads
  /// as it always has.
  explicit operator bool() const { return ok(); }
  /// The errno value, 0 when ok.
  int error() const { return error_; }
  /// The system's text for the reason, "" when ok.
  const char* text() const { return error_ == 0 ? "" : systemErrorText(error_); }

 private:
  int error_ = 0;
};

/// The value of a call, or the value that means failure with its errno.
/// It reads as its value where a caller needs no reason (the value still
/// says failure as it always has: kNoFile, -1).
template <typename T>
class OsResult {
 public:
  OsResult() : value_{} {}
  OsResult(T value) : value_(value) {}  // NOLINT: implicit by design
  /// `failedValue` (kNoFile, -1) with the reason `errorNumber`.
  static OsResult failed(T failedValue, int errorNumber) {
    OsResult result(failedValue);
    result.status_ = OsStatus::failed(errorNumber);
    return result;
  }

  /// `value` with the reason `errorNumber` the call left, 0 for none (a
  /// short write that gave no reason).
  static OsResult withReason(T value, int errorNumber) {
    OsResult result(value);
    if (errorNumber != 0) result.status_ = OsStatus::failed(errorNumber);
    return result;
  }

  bool ok() const { return status_.ok(); }
  const T& value() const { return value_; }
  operator T() const { return value_; }  // NOLINT: implicit by design
  int error() const { return status_.error(); }
  const char* text() const { return status_.text(); }
  const OsStatus& status() const { return status_; }

 private:
  T value_;
  OsStatus status_;
};

/// A write that was to give `count` bytes, as an OsStatus: ok when it gave
/// them all; else its reason, and ENOSPC for one that fell short without a
/// reason (only room can run out so).
inline OsStatus wroteAll(const OsResult<long>& written, std::size_t count) {
  if (written.value() >= 0 && static_cast<std::size_t>(written.value()) == count) return OsStatus();
  return OsStatus::failed(written.error() != 0 ? written.error() : ENOSPC);
}

}  // namespace velmora
