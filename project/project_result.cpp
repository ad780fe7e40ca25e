// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/project_result.h"

#include <system_error>

#include "common/system_file.h"
#include "engine/mapping.h"

namespace kelvaro::project {

MessageStyle StyleFor(ProjectStatus status) {
  // With no default case, a compiler can warn when a new status is missing here. Those that only
  // break share the stop icon and the application title.
  switch (status) {
    case ProjectStatus::Ok:
      return {MessageIcon::None, {}};
    case ProjectStatus::SaveError:
    case ProjectStatus::FileMissing:
      return {MessageIcon::Exclamation, {}};
    case ProjectStatus::InvalidVersion:
      return {MessageIcon::None, texts::LoadProjectCaption};
    case ProjectStatus::PastEnd:
    case ProjectStatus::UnknownError:
    case ProjectStatus::ReadError:
    case ProjectStatus::WriteError:
    case ProjectStatus::OutOfMemory:
    case ProjectStatus::InvalidMapping:
    case ProjectStatus::DamagedBlock:
    case ProjectStatus::NewerBlock:
      break;
  }
  return {MessageIcon::Stop, {}};
}

ProjectResult Failure(ProjectStatus status) {
  ProjectResult result;
  result.status = status;
  switch (status) {
    case ProjectStatus::SaveError: result.text = texts::SaveError; break;
    case ProjectStatus::FileMissing: result.text = texts::FileMissing; break;
    case ProjectStatus::InvalidVersion: result.text = texts::InvalidVersion; break;
    case ProjectStatus::PastEnd: result.text = texts::PastEnd; break;
    case ProjectStatus::UnknownError: result.text = texts::UnknownError; break;
    case ProjectStatus::OutOfMemory: result.text = texts::OutOfMemory; break;
    case ProjectStatus::InvalidMapping: result.text = texts::InvalidMapping; break;
    // These have no fixed text, so the text stays empty and whoever reports such a failure has to
    // fill it in.
    case ProjectStatus::Ok:
    case ProjectStatus::ReadError:
    case ProjectStatus::WriteError:
    case ProjectStatus::DamagedBlock:
    case ProjectStatus::NewerBlock:
      break;
  }
  return result;
}

std::u16string PlatformErrorText(std::u16string_view verb, std::u16string_view path, int error) {
  return PlatformErrorText(verb, path, std::error_code(error, std::generic_category()));
}

std::u16string PlatformErrorText(std::u16string_view verb, std::u16string_view path, std::error_code error) {
  std::u16string text = u"Could not ";
  text += verb;
  text += u" \"";
  text += path;
  text += u"\": ";
  text += common::ErrorWords(error);
  text += u".";
  return text;
}

}  // namespace kelvaro::project
