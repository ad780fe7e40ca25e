// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/whole_file.h"

#include <utility>

namespace kelvaro::common {

SaveOutcome SaveWhole(const std::filesystem::path& path, const LockFunction& lock,
                      const std::function<std::error_code(SystemFile& file)>& write) {
  const std::filesystem::path target = FollowLink(path);
  if (!target.has_filename()) return {SaveStatus::Refused, {}};

  // The file being replaced: we must be allowed to write it, and we hold its
  // lock until the new file takes its place.
  SystemFile previous;
  if (OpenLocked(target, Access::Write, lock, previous) == OpenStatus::Refused) return {SaveStatus::Refused, {}};

  std::filesystem::path temporary;
  SystemFile out = CreateBeside(target, previous, temporary);
  if (!out.valid()) return {SaveStatus::Refused, {}};

  std::error_code error = write(out);
  if (!error) error = out.Sync();
  if (const std::error_code closed = out.Close(); !error) error = closed;
  if (!error) error = CommitOver(temporary, target, std::move(previous));
  if (error) {
    RemoveFile(temporary);
    return {SaveStatus::Failed, error};
  }
  return {};
}

}  // namespace kelvaro::common
