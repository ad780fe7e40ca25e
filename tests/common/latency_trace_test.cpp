// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/latency_trace.h"

namespace kelvaro::common::trace {
namespace {

struct Step {
  std::string name;
  long long micros;
};

// "a>b 0.123 ms," pieces and the total, in whole microseconds. (A plain
// scan: std::regex draws false -Wmaybe-uninitialized warnings from GCC 12.)
std::vector<Step> Steps(const std::string& line, long long* total) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + " ") {
    if (c == ' ' || c == ',' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  const auto isName = [](const std::string& w) {
    const auto arrow = w.find('>');
    const auto lower = [](const std::string& s) {
      return !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    };
    return w == "total" || (arrow != std::string::npos && lower(w.substr(0, arrow)) && lower(w.substr(arrow + 1)));
  };
  const auto isMillis = [](const std::string& w) {
    const auto dot = w.find('.');
    return dot != std::string::npos && dot > 0 && w.size() - dot - 1 == 3 &&
           w.find_first_not_of("0123456789.") == std::string::npos && w.find('.', dot + 1) == std::string::npos;
  };
  std::vector<Step> steps;
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    if (!isName(words[i]) || !isMillis(words[i + 1]) || words[i + 2] != "ms") continue;
    const std::string& n = words[i + 1];
    const auto dot = n.find('.');
    const long long micros = std::stoll(n.substr(0, dot)) * 1000 + std::stoll(n.substr(dot + 1));
    if (words[i] == "total") {
      *total = micros;
    } else {
      steps.push_back({words[i], micros});
    }
  }
  return steps;
}

TEST(LatencyTrace, StepsRunFromPointToPointAndAddUpToTheTotal) {
  // Times with sub-microsecond parts, so that rounding each step on its own
  // would lose the sum.
  const struct {
    const char* what;
    // Nanoseconds for each point in order; 0 marks a point that was not passed, and the step then
    // runs from the one before it to the one after.
    std::array<long long, PointCount> at;
    std::vector<std::string> names;
  } cases[] = {
      {"olad, a target to focus",
       {1'000'400, 1'045'900, 1'066'700, 1'140'300, 1'792'600, 4'612'900, 4'640'100},
       {"read>decoded", "decoded>handoff", "handoff>handler", "handler>found", "found>focus", "focus>key"}},
      {"USB, no target: no decoding, no window",
       {2'000'700, 0, 2'000'900, 2'013'600, 0, 0, 2'014'300},
       {"read>handoff", "handoff>handler", "handler>key"}},
      {"olad, no target, steps of 1.4 microseconds",
       {5'000'000'000, 5'000'001'400, 5'000'002'800, 5'000'004'200, 0, 0, 5'000'005'600},
       {"read>decoded", "decoded>handoff", "handoff>handler", "handler>key"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = FormatLine(c.at);
    ASSERT_EQ(line.rfind("kelvaro-latency:", 0), 0u) << line;
    long long total = -1;
    const std::vector<Step> steps = Steps(line, &total);
    std::vector<std::string> names;
    long long sum = 0;
    for (const Step& step : steps) {
      names.push_back(step.name);
      sum += step.micros;
    }
    EXPECT_EQ(names, c.names);
    // Both ends are cut to microseconds before subtracting. In the last case 5'000'005 - 5'000'000
    // gives 5, whereas four steps of 1.4 rounded on their own would add up to 4.
    EXPECT_EQ(total, c.at[PointCount - 1] / 1000 - c.at[0] / 1000);
    EXPECT_EQ(sum, total) << line;
  }
}

// Clears one point at a time in an otherwise full set, so the cleared point alone accounts for the
// empty line. The points left out of the loop are optional: the cases above have lines without
// them.
TEST(LatencyTrace, NoLineWithoutAFrameBehindTheKey) {
  const std::array<long long, PointCount> whole{10, 20, 30, 40, 50, 60, 70};
  for (const Point missing : {Point::FrameRead, Point::HandOff, Point::Handler, Point::FirstKey}) {
    std::array<long long, PointCount> at = whole;
    at[static_cast<std::size_t>(missing)] = 0;
    EXPECT_EQ(FormatLine(at), "") << static_cast<int>(missing);
  }
}

}  // namespace
}  // namespace kelvaro::common::trace
