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

#include "dmx/dmx_input.h"
#include "engine/mapping_table.h"
#include "engine/frame_handler.h"
#include "engine/cue_recorder.h"
#include "project/project_extras.h"
#include "desktop/desktop.h"

class QAction;
class QLabel;
class QListWidget;
class QMenuBar;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace kelvaro::ui {

class AddKeysDialog;
class FrameBridge;
class GraphWindow;
class TriggerLogWindow;

class MainWindow : public QDialog,
                   private TableObserver,
                   private LevelBars,
                   private StatusPane {
  Q_OBJECT
 public:
  MainWindow(DmxInput& input, desktop::Desktop& desktop, QWidget* parent = nullptr);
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
  void SaveProject(const QString& path);

  // Menu commands.
  void OnOpen();
  void OnSave();
  void OnExit();
  void OnVirtualKeyCodes();
  void OnReceivedGraph();
  void OnTriggerLog();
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

  MappingTable& table() { return table_; }
  FrameHandler& frames() { return handler_; }
  DmxInput& input() { return input_; }
  QAction* Command(int id) const;
  GraphWindow* graph() const { return graphWindow; }
  // Every firing and signal line since start-up (the latest 1000 in memory),
  // also written to triggers.jsonl when there is a place for it.
  const TriggerLog& triggerLog() const { return recorder_.log(); }
  // Null until Tools > Trigger Log was first chosen.
  TriggerLogWindow* triggerLogWindow() const { return triggerLogWindow_; }

  // How the help page is opened ("open" on the file, relative to the current folder).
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
  void ShowReception(ReceptionStatus reception) override;
  void ShowStatus(const QString& text);
  // Every new line of the trigger log: into its window when open; a firing
  // that typed nothing or was cut short also says so on standard error.
  void Recorded(const TriggerRecord& record);

  void BuildMenu();
  int SelectedPosition() const;
  void CloseWindow();
  // Points the settle timer at the handler's next settle end, or stops it.
  void ScheduleSettle();

  DmxInput& input_;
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
  QWidget* client_ = nullptr;
  QListWidget* mappingList = nullptr;
  std::array<QProgressBar*, MaxMappings> levelBars{};
  QStatusBar* statusBar = nullptr;
  QLabel* pane0_ = nullptr;
  QLabel* pane1_ = nullptr;
  QTimer* clock_ = nullptr;
  std::shared_ptr<FrameBridge> bridge_;
  bool initialised_ = false;
  bool closing_ = false;
};

}  // namespace kelvaro::ui
