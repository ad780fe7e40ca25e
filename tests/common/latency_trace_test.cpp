/*
 * Checks the one-line latency report by parsing it back into steps and comparing their names and
 * sum with the given times. It also checks that no line is made when a needed point has no time.
 */
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "common/latency_trace.h"

namespace kelvaro::common::trace {
namespace {

struct Step {
  std::string name;
  long long micros;
};

// "a>b 0.123 ms," pieces and the total, in whole microseconds.
std::vector<Step> Steps(const std::string& line, long long* total) {
  std::vector<Step> steps;
  // The pattern insists on three decimals, so the digits after the dot are whole microseconds:
  // "2.747 ms" gives 2 * 1000 + 747 = 2747.
  const std::regex piece(R"(([a-z]+>[a-z]+|total) ([0-9]+)\.([0-9]{3}) ms)");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), piece); it != std::sregex_iterator(); ++it) {
    const long long micros = std::stoll((*it)[2]) * 1000 + std::stoll((*it)[3]);
    // `*total` is written only when the line has a total, which is why the caller starts it at -1.
    if ((*it)[1] == "total") {
      *total = micros;
    } else {
      steps.push_back({(*it)[1], micros});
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
