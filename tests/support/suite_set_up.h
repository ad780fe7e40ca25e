// SPDX-License-Identifier: GPL-3.0-or-later
// A test suite's shared set-up that may fail (windows that must come up, a
// server that must answer). GoogleTest skips every test of a suite whose
// SetUpTestSuite failed, and ctest counts a skipped test as no failure: a
// broken set-up would pass unseen. So the set-up runs through Run(), which
// keeps its failures, and each test's SetUp fails with them:
//
//   static void SetUpTestSuite() { setUp.Run([] { ASSERT_TRUE(...) << "..."; }); }
//   void SetUp() override { ASSERT_TRUE(setUp.ok()) << setUp.failures(); }
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kelvaro::test {

class SuiteSetUp {
 public:
  // Runs `steps`; their assertion failures are kept instead of reported.
  template <class Steps>
  void Run(Steps&& steps) {
    failures_.clear();
    ::testing::TestPartResultArray results;
    {
      const ::testing::ScopedFakeTestPartResultReporter keep(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      std::forward<Steps>(steps)();
    }
    for (int i = 0; i < results.size(); ++i) {
      const ::testing::TestPartResult& result = results.GetTestPartResult(i);
      if (!result.failed()) continue;
      failures_ += std::string("the suite's set-up failed at ") + (result.file_name() ? result.file_name() : "?") +
                   ":" + std::to_string(result.line_number()) + ": " + result.message() + "\n";
    }
  }
  bool ok() const { return failures_.empty(); }
  const std::string& failures() const { return failures_; }

 private:
  std::string failures_;
};

}  // namespace kelvaro::test
