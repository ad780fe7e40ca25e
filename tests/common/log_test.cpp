// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/log.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaro::common {
namespace {

TEST(Log, OneWholeLineWithThePrefix) {
  testing::internal::CaptureStderr();
  Log("the interface is back as %s (%d)", "/dev/ttyUSB1", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kelvaro: the interface is back as /dev/ttyUSB1 (7)\n");

  // A long reason (a path, a compositor's list of globals) is not cut.
  const std::string longText(10000, 'x');
  testing::internal::CaptureStderr();
  Log("%s.", longText.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kelvaro: " + longText + ".\n");
}

}  // namespace
}  // namespace kelvaro::common
