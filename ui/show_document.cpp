// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/show_document.h"

#include <QFile>
#include <QFileInfo>

#include "common/log.h"
#include "project/byte_io.h"
#include "project/project_file.h"
#include "project/project_format.h"
#include "ui/input_session.h"
#include "ui/project_places.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

// A path from a file dialog: the file system's bytes on Linux, UTF-16 on Windows.
std::filesystem::path FilePath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

ShowDocument::ShowDocument(InputSession& session, DocumentPrompts& prompts)
    : session_(session), prompts_(prompts), history_(std::make_unique<ProjectHistory>()) {}

ShowDocument::~ShowDocument() = default;

QString ShowDocument::fileName() const { return path_.isEmpty() ? QString() : QFileInfo(path_).fileName(); }

std::int32_t ShowDocument::channelCount() const { return session_.input().Channels().load(); }

std::vector<std::uint8_t> ShowDocument::Snapshot() const {
  project::MemorySink sink;
  project::WriteProject(sink, table_, channelCount(), extras_);
  return sink.bytes();
}

bool ShowDocument::IsModified() const {
  if (path_.isEmpty() && table_.size() == 0) return false;
  return Snapshot() != savedSnapshot_;
}

void ShowDocument::MarkUnchanged() { savedSnapshot_ = Snapshot(); }

void ShowDocument::MarkSaved(const QString& path) {
  path_ = path;
  session_.SetShowOpen(true);
  savedSnapshot_ = Snapshot();
  history_->Used(path);
  emit recentChanged();
  emit changed();
}

bool ShowDocument::Load(const QString& path) { return Load(FilePath(path)); }

bool ShowDocument::Load(const std::filesystem::path& path) {
  table_.RemoveAll();
  const project::ProjectResult result = project::LoadProject(path, table_);
  extras_ = result.extras;
  // Also after a failure: a version 2 file's last channelCount read stands.
  if (result.channelCount) session_.input().Channels().store(*result.channelCount);
  const QString name = QFile::decodeName(QByteArray::fromStdString(path.string()));
  if (result.ok()) {
    MarkSaved(name);
    FollowInput();
    return true;
  }
  // What a failed load left in the table belongs to no file.
  path_.clear();
  session_.SetShowOpen(false);
  savedSnapshot_.clear();
  emit changed();
  if (result.status == project::ProjectStatus::FileMissing) history_->Forget(QFileInfo(name).absoluteFilePath());
  emit recentChanged();
  prompts_.ShowFailure(result);
  return false;
}

void ShowDocument::FollowInput() {
  // A project that names no input keeps the one read now.
  if (!extras_.input) return;
  const std::optional<InputChoice> choice = ParseInputName(*extras_.input).choice;
  if (!choice) {
    common::Log("%s", status::UnknownProjectInput(QString::fromStdString(*extras_.input)).toLocal8Bit().constData());
    return;
  }
  if (choice->IsDemo()) {
    // Not started, and not kept as the show's input: the show as opened names none.
    extras_.input.reset();
    savedSnapshot_ = Snapshot();
    prompts_.ShowNote(status::DemoNotStarted(fileName(), session_.current()));
    return;
  }
  if (*choice != session_.current()) prompts_.FollowInput(*choice);
}

bool ShowDocument::SaveAs(const QString& path) {
  // The real input read now goes with the show; the USB interface (what a
  // show naming no input opens on) when chosen in the menu or named by the
  // show. A demo never: the show keeps its own input.
  const InputChoice current = session_.current();
  if (!current.IsDemo() && current.kind != InputKind::Usb) extras_.input = InputName(current);
  const project::ProjectResult result = project::SaveProject(FilePath(path), table_, channelCount(), extras_);
  if (!result.ok()) {
    prompts_.ShowFailure(result);
    return false;
  }
  MarkSaved(path);
  if (current.IsDemo() && !demoSaveNoted_) {
    demoSaveNoted_ = true;
    prompts_.ShowNote(status::DemoNotSaved(extras_.input ? QString::fromStdString(*extras_.input) : QString()));
  }
  return true;
}

bool ShowDocument::SaveWithDialog() {
  const QString path = prompts_.ChooseSaveFile();
  return !path.isEmpty() && SaveAs(path);
}

bool ShowDocument::SaveNow() {
  if (path_.isEmpty()) return SaveWithDialog();
  return SaveAs(path_);
}

bool ShowDocument::MayLetGo() {
  if (!IsModified()) return true;
  switch (prompts_.AskToSave(status::UnsavedQuestion(fileName()))) {
    case DocumentPrompts::Answer::Save:
      return SaveNow();
    case DocumentPrompts::Answer::Discard:
      return true;
    case DocumentPrompts::Answer::Cancel:
      break;
  }
  return false;
}

bool ShowDocument::Open(const QString& path) { return MayLetGo() && Load(path); }

bool ShowDocument::Open(const std::filesystem::path& path) { return MayLetGo() && Load(path); }

void ShowDocument::InputChosen(const InputChoice& choice) {
  if (choice.IsDemo()) return;
  extras_.input = InputName(choice);
  emit changed();
}

const QStringList& ShowDocument::recent() const { return history_->recent(); }

void ShowDocument::ClearRecent() {
  history_->Clear();
  emit recentChanged();
}

QString ShowDocument::lastFolder() const { return history_->lastFolder(); }

void ShowDocument::FolderUsed(const QString& folder) { history_->FolderUsed(folder); }

}  // namespace kelvaro::ui
