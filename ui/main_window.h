// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the mapping list with its level bars, the menu, the status
// bar and the clock. It owns the mapping table and handles every frame.
#pragma once

#include <QDialog>
#include <array>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dmx/dmx_input.h"
#include "dmx/net/universe_scan.h"
#include "engine/mapping_table.h"
#include "engine/frame_handler.h"
#include "engine/cue_recorder.h"
#include "project/project_extras.h"
#include "desktop/desktop.h"
#include "ui/input_session.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace kelvaro::ui {

class AddKeysDialog;
class GraphWindow;
class ProjectHistory;
class TriggerLogWindow;

class MainWindow : public QDialog,
                   private TableObserver,
                   private LevelBars,
                   private FireListener {
  Q_OBJECT
 public:
  // Reads from `input`, which the caller owns: Tools > DMX Input offers no choice.
  MainWindow(DmxInput& input, desktop::Desktop& desktop, QWidget* parent = nullptr);
  // Owns `input` (not yet opened) and makes another with `maker` when the
  // user or a project chooses one.
  MainWindow(std::unique_ptr<DmxInput> input, InputMaker maker, desktop::Desktop& desktop,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Initialisation, then the modal run. Message boxes of the initialisation
  // appear before the window is first shown.
  int exec() override;
  // The initialisation alone (exec() calls it once).
  void Initialise();

  // The handler of every frame the receiver hands over.
  void OnDmxFrame(const DmxLevels& levels);
  // The settle timer: fires the mappings whose settle time has ended.
  void OnSettleTimer();

  void LoadProject(const QString& path);
  void LoadProject(const std::filesystem::path& path);
  // True when the project was written.
  bool SaveProject(const QString& path);

  // The project the mappings were last opened from or saved to; empty when none.
  const QString& projectPath() const { return projectPath_; }
  // True when the mappings or the channel count differ from that project as
  // it was opened or saved (without a project: once there is a mapping).
  bool IsModified() const;
  // Asks Save / Discard / Cancel when something is unsaved. True when the
  // table may be let go: nothing unsaved, saved now, or discarded.
  bool MayLetTableGo();
  // Saves to the current project at once (no project yet: the Save dialog).
  bool SaveNow();
  // Opens a project from the recent list (after the unsaved-changes question).
  void OpenRecent(const QString& path);
  // A project a second start of Kelvaro handed over (SingleCopy): the window
  // comes forward and opens it as File > Open does, after the unsaved-changes
  // question; an empty path only brings the window forward.
  void OpenHandedOver(const std::filesystem::path& project);

  // Menu commands.
  void OnOpen();
  void OnSave();
  void OnSaveNow() { SaveNow(); }
  void OnExit();
  void OnVirtualKeyCodes();
  void OnReceivedGraph();
  void OnTriggerLog();
  // A start-up warning of the desktop's that stops nothing: a pane of the
  // status bar (`brief`, the whole text as its tip), a line of the trigger
  // log (`code`) and a box that does not block.
  void ShowDesktopWarning(const QString& text, const QString& brief, const std::string& code);
  void OnSetMaxChannels();
  void OnStopReceiving();
  void OnAbout();
  // Mapping commands.
  void OnInsertNew();
  void OnEdit();
  void OnRemove();
  void OnRemoveAll();
  void OnClockTick();
  // The signal watch's tick (every 250 ms once initialised): a "signal lost"
  // or "signal back" line in the trigger log when the frames stopped or came again.
  void OnSignalWatch();

  // Ends the program after the question "Are you shure you want to quit?".
  void QuitConfirmation();

  // Switches the input session to the input chosen (InputSession::Switch):
  // keys still held are let go. After a start-up it says what the new input's
  // start-up would say. False when the input cannot be made (a box says why;
  // nothing changes) or the window reads from an input it does not own.
  bool SwitchInput(const InputChoice& choice);
  // The input read now.
  const InputChoice& CurrentInput() const { return session_->current(); }
  // Tools > DMX Input > OLA universe: asks for the universe number.
  void OnChooseOlaUniverse();
  // Tools > DMX Input > Art-Net universe... / sACN universe...
  void OnChooseNetworkUniverse(net::Protocol protocol);
  // After the user chose an OLA universe (again) that no input port feeds,
  // when olad answers: offers to patch an Art-Net or sACN input port of olad to it.
  void OfferOlaPatch(unsigned universe);
  // olad's RPC port for that offer (9010 unless olad was started with another).
  std::uint16_t olaPort = 9010;

  MappingTable& table() { return table_; }
  FrameHandler& frames() { return handler_; }
  DmxInput& input() { return session_->input(); }
  InputSession& session() { return *session_; }
  QAction* Command(int id) const;
  GraphWindow* graph() const { return graphWindow; }
  // Every firing and signal line since start-up (the latest 1000 in memory),
  // also written to triggers.jsonl when there is a place for it.
  const TriggerLog& triggerLog() const { return recorder_.log(); }
  // Null until Tools > Trigger Log was first chosen.
  TriggerLogWindow* triggerLogWindow() const { return triggerLogWindow_; }

  // Opens a page of the help in the desktop's browser; says how to open it
  // by hand when there is no browser or the page is not there.
  void OpenHelpPage(const QString& file);
  // How the help page is opened (OpenHelpPage on the file, relative to the current folder).
  std::function<void(const QString& file)> openDocument;

  // The project path from the command line, as bytes (quotes are removed).
  std::string commandLine;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void accept() override { QuitConfirmation(); }
  void reject() override { QuitConfirmation(); }

 private:
  // TableObserver: the list mirrors the table.
  void LineAppended(const std::u16string& line) override;
  void LineReplaced(int position, const std::u16string& line) override;
  void LineRemoved(int position) override;
  void LinesCleared() override;
  // LevelBars and StatusPane for the frame handler.
  void SetLevel(int bar, std::uint8_t level) override;
  // Every new line of the trigger log: into its window when open; a firing
  // that typed nothing or was cut short also says so on standard error.
  void Recorded(const TriggerRecord& record);
  // FireListener: marks the mapping's line by the outcome, then hands the
  // firing to the recorder.
  void Fired(int position, const Mapping& mapping, std::uint8_t level, const FireResult& result) override;

  MainWindow(std::unique_ptr<InputSession> session, desktop::Desktop& desktop, QWidget* parent);
  void BuildMenu();
  void BuildInputMenu(QMenu* tools);
  // Checks the input menu's entry of the input read now.
  void ShowInputChoice();
  // The choice an input menu entry stands for, from the menu.
  void ChooseInput(const InputChoice& choice);
  // The session's frames, with the time their input read them.
  void HandleInputFrame(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt);
  // What the old input left goes: held keys, levels, settle times.
  void InputReplaced();
  // The boxes an input's start-up shows for Open's result.
  void ShowOpenMessages(const InputChoice& source, const OpenResult& opened);
  // The input a start-up project names, when it is another than the one
  // made from the command line: made instead, before anything is opened.
  void TakeProjectInputAtStartUp(const std::filesystem::path& path);
  // A project's input, when it names one this window can read: switched to.
  // A demo is neither started nor kept as the project's input; a box says so.
  void FollowProjectInput();
  void RebuildRecentMenu();
  // The file the user chose in the Open or Save dialog; empty when cancelled.
  QString ChooseProjectFile(bool save);
  bool SaveWithDialog();
  std::vector<std::uint8_t> Snapshot() const;
  void MarkSaved(const QString& path);
  void UpdateTitle();
  // A line's colour and tip: grey for a mapping whose channel lies beyond the
  // channel count (it can never fire), red after a firing that typed nothing.
  void UpdateLineMark(int position);
  void UpdateLineMarks();
  // The status bar's colour and tip: reception stopped, signal lost, or fine.
  void UpdateStatusColour();
  int SelectedPosition() const;
  void CloseWindow();
  // Points the settle timer at the handler's next settle end, or stops it.
  void ScheduleSettle();

  // Before the frame handler, which reports to it.
  std::unique_ptr<InputSession> session_;
  // A save while the demo played has said that the demo is not saved with the show.
  bool demoSaveNoted_ = false;
  desktop::Desktop& desktop_;
  AddKeysDialog* addKeysDialog = nullptr;
  MappingTable table_;
  FrameHandler handler_;
  GraphWindow* graphWindow = nullptr;
  CueRecorder recorder_;
  TriggerLogWindow* triggerLogWindow_ = nullptr;
  QTimer* signalTimer_ = nullptr;
  QTimer* settleTimer_ = nullptr;
  std::chrono::steady_clock::time_point settleAimedAt_{};  // where settleTimer_ points
  // While the input's frame is being handled: when it arrived (settle times
  // count from there). Unset for frames handed in directly (OnDmxFrame).
  std::optional<std::chrono::steady_clock::time_point> frameArrival_;
  // The project-level settings of the project last loaded, saved with it again.
  project::ProjectExtras projectExtras_;
  QMenuBar* menu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QMenu* inputMenu_ = nullptr;
  std::unique_ptr<ProjectHistory> history_;
  QString projectPath_;
  // The project as last opened or saved, as its file holds it.
  std::vector<std::uint8_t> savedSnapshot_;
  QWidget* client_ = nullptr;
  QListWidget* mappingList = nullptr;
  std::array<QProgressBar*, MaxMappings> levelBars{};
  QStatusBar* statusBar = nullptr;
  QLabel* pane0_ = nullptr;
  QLabel* pane1_ = nullptr;
  QTimer* clock_ = nullptr;
  bool initialised_ = false;
  bool closing_ = false;
};

}  // namespace kelvaro::ui
