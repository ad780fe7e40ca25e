// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving project files on disk.
//
// Both hold an advisory lock on the file while they work: loading a shared
// one, saving an exclusive one on the file being replaced. So two running
// copies of the program may load the same file at once, but never load while
// the other saves, nor save at the same time: a file whose lock another open
// file holds counts as in use. Where the file system cannot lock at all both
// go on without the lock. A save never destroys the previous file: it is
// saved whole (common/whole_file.h), through a temporary file beside it.
//
// The show document (ui/show_document) uses them like this:
//
//   table.RemoveAll();
//   ProjectResult result = LoadProject(path, table);
//   if (result.channelCount) receiverChannelCount = *result.channelCount;
//   if (!result.ok()) ShowMessage(StyleFor(result.status), result.text);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/system_file.h"
#include "engine/mapping_table.h"
#include "project/byte_io.h"
#include "project/project_format.h"
#include "project/project_result.h"

namespace kelvaro::project {

// Takes an advisory lock as flock(fd, operation) does (see common/system_file.h).
using common::LockFunction;

struct LoadOptions {
  ReadOptions read;
  // Replaces flock, so tests can make locking fail as a file system would.
  // Empty: flock.
  LockFunction lock;
};

// Reads the project at `path` into `table` (which the caller has emptied); the
// result carries the channelCount read, as ReadProject's does. A file that
// cannot be opened, is not a regular file or is locked by another process
// gives "File don't exist!"; the other failures are those of ReadProject.
ProjectResult LoadProject(const std::filesystem::path& path, MappingTable& table,
                          const LoadOptions& options = {});

struct SaveOptions {
  // Lets tests put a sink between the writer and the temporary file, for
  // example one that fails after some bytes. Returns the sink to write to; it
  // passes what it accepts on to `file`.
  std::function<std::unique_ptr<ByteSink>(ByteSink& file)> interpose;
  // Replaces flock, as in LoadOptions. Empty: flock.
  LockFunction lock;
};

// Writes `table` and `channelCount` as a version 3 project at `path`. When the
// target (or a temporary file next to it) cannot be created, is not a regular
// file, cannot be written for lack of rights or is locked by another process,
// the result is "Save error!" and nothing is written. When writing, syncing or
// renaming fails afterwards, the temporary file is removed, the previous file
// stays as it was, and the result is a WriteError naming the cause and path.
// A symbolic link as target is followed; an existing file keeps its
// permission bits.
ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table,
                          std::int32_t channelCount, const SaveOptions& options = {});
// The same with project-level settings, kept in the file's extension block.
ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table,
                          std::int32_t channelCount, const ProjectExtras& extras, const SaveOptions& options = {});

}  // namespace kelvaro::project
