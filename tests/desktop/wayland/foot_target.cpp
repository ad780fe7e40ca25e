// SPDX-License-Identifier: GPL-3.0-or-later
#include "foot_target.h"

namespace kelvaro::test {

// Builds foot's command line and starts it in the constructor body, because the base must first
// have set the paths that ReaderScript puts in.
FootTarget::FootTarget(std::string title, std::string appId)
    : TerminalTarget(std::move(title), "foot"), appId_(std::move(appId)) {
  std::vector<std::string> args = {"foot", "--log-level=error"};
  if (!appId_.empty()) args.push_back("--app-id=" + appId_);
  args.insert(args.end(), {"-T", this->title(), "sh", "-c", ReaderScript(false)});
  Start(std::move(args));
}

}  // namespace kelvaro::test
