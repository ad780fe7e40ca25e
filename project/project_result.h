// SPDX-License-Identifier: GPL-3.0-or-later
// What a project load or save gave, and how the main window shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "project/project_extras.h"

namespace kelvaro::project {

// The program's own message texts. "%1" in the end-of-file and unknown-error
// texts is always filled with "an unnamed file".
namespace texts {
inline constexpr char16_t SaveError[] = u"Save error!";
inline constexpr char16_t FileMissing[] = u"File don't exist!";
inline constexpr char16_t InvalidVersion[] = u"Invalid file version!";
inline constexpr char16_t LoadProjectCaption[] = u"Load project";
inline constexpr char16_t PastEnd[] = u"An attempt was made to access an unnamed file past its end.";
inline constexpr char16_t UnknownError[] = u"An unknown error occurred while accessing an unnamed file.";
inline constexpr char16_t OutOfMemory[] = u"Out of memory.";
inline constexpr char16_t InvalidMapping[] = u"Invalid mapping in project file.";
}  // namespace texts

enum class ProjectStatus {
  Ok,
  SaveError,       // the file (or its temporary) could not be created, or is in use
  FileMissing,     // the file could not be opened: missing, no rights, in use
  InvalidVersion,  // a version other than 2 or 3
  PastEnd,         // the file ended inside a field
  UnknownError,    // a string's 64-bit length above 2147483647
  ReadError,       // the platform failed a read
  WriteError,      // the platform failed a write, flush, sync or rename
  OutOfMemory,     // no buffer for a string
  InvalidMapping,  // a mapping the table cannot hold, or a 25th mapping
  DamagedBlock,    // the extension block after channelCount is damaged
  NewerBlock,      // the extension block is of a newer version than this program reads
};

struct ProjectResult {
  ProjectStatus status = ProjectStatus::Ok;
  std::u16string text;       // the message box text; empty when all went well
  std::int32_t version = 0;  // the version word of a loaded file, once read
  // The channelCount a load read, already within 1..512; nothing when the load
  // read none. Also set on failure: a version 2 file carries one in every
  // mapping, and the last one read stands even when a later mapping fails. The
  // caller applies it whenever it is present, whatever the status.
  std::optional<std::int32_t> channelCount;
  // The project-level settings a load read from the extension block.
  ProjectExtras extras;

  bool ok() const { return status == ProjectStatus::Ok; }
};

enum class MessageIcon { None, Exclamation, Stop };

struct MessageStyle {
  MessageIcon icon;
  std::u16string_view caption;  // empty: the application title
};

// Exclamation and the application title for "Save error!" and "File don't
// exist!"; no icon and "Load project" for "Invalid file version!"; the stop
// icon and the application title for every other failure.
MessageStyle StyleFor(ProjectStatus status);

// A result with the fixed text of `status` (one that has a fixed text).
ProjectResult Failure(ProjectStatus status);

// "Could not <verb> "<path>": <cause>." for failures of the platform: an
// errno value, or the system's error (on Windows perhaps one of its own codes).
std::u16string PlatformErrorText(std::u16string_view verb, std::u16string_view path, int error);
std::u16string PlatformErrorText(std::u16string_view verb, std::u16string_view path, std::error_code error);

}  // namespace kelvaro::project
