// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a file whole, the one way every file of the program is saved: the new
// content goes to a temporary file beside the target, is put on the disk, and
// takes the target's place in one step, so a reader sees the old file or the
// new one and a failed save leaves the old one as it was. Meanwhile the old
// file is held with an exclusive lock, so a second copy of the program neither
// saves it nor loads it at the same time (loading takes a shared lock:
// OpenLocked(path, Access::Read, ...)).
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "common/system_file.h"

namespace kelvaro::common {

enum class SaveStatus {
  Saved,
  // Nothing was written: the target (or a temporary file beside it) cannot be
  // created, is not a regular file, cannot be written for lack of rights, or
  // another copy holds its lock.
  Refused,
  // Writing, syncing or putting the new file in place failed (the error
  // says why); the temporary file is gone and the old file is as it was.
  Failed,
};

struct SaveOutcome {
  SaveStatus status = SaveStatus::Saved;
  std::error_code error;
};

// Writes the file at `path` through `write`, which is given the new file and
// returns the first error. A symbolic link as target is followed; an existing
// file keeps its permission bits.
SaveOutcome SaveWhole(const std::filesystem::path& path, const LockFunction& lock,
                      const std::function<std::error_code(SystemFile& file)>& write);

}  // namespace kelvaro::common
