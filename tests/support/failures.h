// Checking the failures the layers return, in tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/failure.h"

namespace velmora::testing {

/// The value of a step expected to succeed; a failure fails the test and
/// gives the value type's default.
template <typename T>
T valueOf(const Result<T>& result) {
  EXPECT_TRUE(result.ok()) << "failed with " << result.failure().code << " ["
                           << result.failure().text << "]";
  return result.value();
}

inline void expectOk(const Status& status) {
  EXPECT_TRUE(status.ok()) << "failed with " << status.failure().code << " ["
                           << status.failure().text << "]";
}

/// A step expected to fail with `code` and `text`.
template <typename Outcome>
void expectFailure(const Outcome& outcome, int code, const std::string& text) {
  ASSERT_FALSE(outcome.ok()) << "expected the failure of code " << code;
  EXPECT_EQ(code, outcome.failure().code);
  EXPECT_EQ(text, outcome.failure().text);
}

}  // namespace velmora::testing
