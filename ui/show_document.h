// SPDX-License-Identifier: GPL-3.0-or-later
// The show document: the mappings and the project file they belong to. It
// owns the mapping table, the project's path and its project-level settings,
// the file as it was last opened or saved (so it knows whether anything
// changed), the recent projects, and what the File commands decide: when the
// unsaved-changes question comes, what each answer does, what a save writes
// and what a load takes over. No widget: the boxes and the Save dialog it
// needs are the main window's, asked through DocumentPrompts.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dmx/input_choice.h"
#include "engine/mapping_table.h"
#include "project/project_extras.h"
#include "project/project_result.h"

namespace kelvaro::ui {

class InputSession;
class ProjectHistory;

// What the document asks of whoever shows it. Every call comes on the
// user-interface thread, from inside a document method.
class DocumentPrompts {
 public:
  enum class Answer { Save, Discard, Cancel };
  virtual ~DocumentPrompts() = default;
  // Unsaved changes: Save, Discard or Cancel; `question` is the box's text.
  virtual Answer AskToSave(const QString& question) = 0;
  // The file to save to, as the Save dialog gives it; empty when cancelled.
  virtual QString ChooseSaveFile() = 0;
  // A load or save that failed, shown as its box.
  virtual void ShowFailure(const project::ProjectResult& result) = 0;
  // A note that needs no answer.
  virtual void ShowNote(const QString& text) = 0;
  // A project just opened names another input than the one read now.
  virtual void FollowInput(const InputChoice& choice) = 0;
};

class ShowDocument : public QObject {
  Q_OBJECT
 public:
  // The channel count and the input read now come from `session`; both
  // `session` and `prompts` outlive the document.
  ShowDocument(InputSession& session, DocumentPrompts& prompts);
  ~ShowDocument() override;

  MappingTable& table() { return table_; }
  const MappingTable& table() const { return table_; }
  // The project the table was last opened from or saved to; empty when none.
  const QString& path() const { return path_; }
  // Its file name (for the title and the question); empty when none.
  QString fileName() const;
  const project::ProjectExtras& extras() const { return extras_; }

  // True when the mappings, the channel count or the project's input differ
  // from the project as it was opened or saved (without a project: once
  // there is a mapping).
  bool IsModified() const;
  // What the table holds now counts as unchanged (the show of the start-up).
  void MarkUnchanged();

  // Empties the table and reads the project at `path`. A project that opens
  // becomes the document's, and its input is followed (a demo is neither
  // started nor kept). A failure is shown; what it left in the table belongs
  // to no file, and a missing file leaves the recent list. True when it opened.
  bool Load(const std::filesystem::path& path);
  // The same for a name from a file dialog or the recent list.
  bool Load(const QString& path);
  // Writes the project at `path` with the real input read now (unless that
  // is the USB interface no one chose: the project's own input stays); it
  // becomes the document's. A demo playing is not saved with it: the first
  // such save says so. A failure is shown and leaves the path, the file and
  // the saved state as they were (the input read now is the project's from
  // the attempt on). True when written.
  bool SaveAs(const QString& path);
  // Saves to the current project at once; without one, asks for the file.
  bool SaveNow();
  // Asks for the file, then saves there. False when cancelled or failed.
  bool SaveWithDialog();
  // True when the table may be let go: nothing unsaved, or the answer to the
  // question was Discard, or Save and the save succeeded.
  bool MayLetGo();
  // Opens `path` once the table may be let go. True when it opened.
  bool Open(const QString& path);
  bool Open(const std::filesystem::path& path);

  // An input the user chose: a real one is kept with the project, a demo never.
  void InputChosen(const InputChoice& choice);

  // Recent projects, newest first, and the folder the file dialogs start in.
  const QStringList& recent() const;
  void ClearRecent();
  QString lastFolder() const;
  // A folder was chosen in a file dialog, whatever came of it.
  void FolderUsed(const QString& folder);

 signals:
  // The path, the changed state or the channel count may have changed.
  void changed();
  // The recent list changed.
  void recentChanged();

 private:
  std::int32_t channelCount() const;
  std::vector<std::uint8_t> Snapshot() const;
  void MarkSaved(const QString& path);
  void FollowInput();

  InputSession& session_;
  DocumentPrompts& prompts_;
  MappingTable table_;
  // The project-level settings of the project last loaded, saved with it again.
  project::ProjectExtras extras_;
  QString path_;
  // The project as last opened or saved, as its file holds it.
  std::vector<std::uint8_t> savedSnapshot_;
  std::unique_ptr<ProjectHistory> history_;
  // A save while the demo played has said that the demo is not saved with the show.
  bool demoSaveNoted_ = false;
};

}  // namespace kelvaro::ui
