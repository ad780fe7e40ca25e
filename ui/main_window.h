// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the mapping list with its level bars, the menu and the
// status bar. A view over the input session (what is read), the show document
// (the mappings and their project file) and the cue driver (what each frame
// fires); it wires the menu's commands to them and asks the document's
// questions as boxes.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "dmx/dmx_input.h"
#include "engine/frame_handler.h"
#include "engine/mapping_table.h"
#include "ui/cue_driver.h"
#include "ui/input_session.h"
#include "ui/show_document.h"

class QAction;
class QMenu;
class QMenuBar;
class QProgressBar;

namespace kelvaro::ui {

class AddKeysDialog;
class GraphWindow;
class InputMenu;
class MappingList;
class StatusBar;
class TriggerLogWindow;

class MainWindow : public QDialog,
                   private LevelBars,
                   private DocumentPrompts {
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

  // A frame handed in directly, as the input session hands its frames to
  // the cue driver (CueDriver::OnDmxFrame).
  void OnDmxFrame(const DmxLevels& levels) { cues_.OnDmxFrame(levels); }

  // The mappings and their project: File > Open, Save, Save Now and the
  // recent list call it; so may tests.
  ShowDocument& document() { return document_; }
  const ShowDocument& document() const { return document_; }
  // A project a second start of Kelvaro handed over (SingleCopy): the window
  // comes forward and opens it as File > Open does, after the unsaved-changes
  // question; an empty path only brings the window forward.
  void OpenHandedOver(const std::filesystem::path& project);

  // Menu commands.
  void OnOpen();
  void OnSave() { document_.SaveWithDialog(); }
  void OnSaveNow() { document_.SaveNow(); }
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

  // Ends the program after the question "Are you shure you want to quit?".
  void QuitConfirmation();

  // Switches the input session to the input chosen (InputSession::Switch):
  // keys still held are let go. After a start-up it says what the new input's
  // start-up would say. False when the input cannot be made (a box says why;
  // nothing changes) or the window reads from an input it does not own.
  bool SwitchInput(const InputChoice& choice);
  // The input read now.
  const InputChoice& CurrentInput() const { return session_->current(); }
  // olad's RPC port for the offer to patch a universe chosen in Tools > DMX
  // Input (9010 unless olad was started with another).
  void SetOlaPort(std::uint16_t port);

  MappingTable& table() { return document_.table(); }
  FrameHandler& frames() { return cues_.frames(); }
  DmxInput& input() { return session_->input(); }
  InputSession& session() { return *session_; }
  QAction* Command(int id) const;
  GraphWindow* graph() const { return graphWindow; }
  // Every firing and signal line since start-up (the latest 1000 in memory),
  // also written to triggers.jsonl when there is a place for it.
  const TriggerLog& triggerLog() const { return cues_.log(); }
  // Null until Tools > Trigger Log was first chosen.
  TriggerLogWindow* triggerLogWindow() const { return triggerLogWindow_; }

  // Opens a page of the help in the desktop's browser; says how to open it
  // by hand when there is no browser or the page is not there.
  void OpenHelpPage(const QString& file);
  // How Help > Virtual Key Codes and F1 open the help page (OpenHelpPage
  // unless replaced; the file is relative to the current folder).
  void SetHelpOpener(std::function<void(const QString& file)> opener) { openHelp_ = std::move(opener); }

  // The command line after the options, as bytes: the project to open at
  // start-up (ShowDocument::StartProject reads it).
  void SetCommandLine(std::string commandLine) { commandLine_ = std::move(commandLine); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void accept() override { QuitConfirmation(); }
  void reject() override { QuitConfirmation(); }

 private:
  // LevelBars for the frame handler.
  void SetLevel(int bar, std::uint8_t level) override;
  // DocumentPrompts: the document's questions as boxes and the Save dialog.
  Answer AskToSave(const QString& question) override;
  QString ChooseSaveFile() override { return ChooseProjectFile(true); }
  void ShowFailure(const project::ProjectResult& result) override;
  void ShowNote(const QString& text) override;
  void FollowInput(const InputChoice& choice) override { SwitchInput(choice); }

  MainWindow(std::unique_ptr<InputSession> session, desktop::Desktop& desktop, QWidget* parent);
  void BuildMenu();
  // What the old input left goes: held keys, levels, settle times.
  void InputReplaced();
  // The input a start-up project names, when it is another than the one
  // made from the command line: made instead, before anything is opened.
  void TakeProjectInputAtStartUp(const std::filesystem::path& path);
  void RebuildRecentMenu();
  // The file the user chose in the Open or Save dialog; empty when cancelled.
  QString ChooseProjectFile(bool save);
  // The document changed: line marks (the channel count) and the title.
  void DocumentChanged();
  void UpdateTitle();
  // The status bar's colour and tip (reception stopped, signal lost, or
  // fine), and the title that also says it.
  void ToneChanged();
  void CloseWindow();

  // Before the document and the cue driver, which use it.
  std::unique_ptr<InputSession> session_;
  desktop::Desktop& desktop_;
  AddKeysDialog* addKeysDialog = nullptr;
  // Before the cue driver, which reads its table.
  ShowDocument document_;
  CueDriver cues_;
  GraphWindow* graphWindow = nullptr;
  TriggerLogWindow* triggerLogWindow_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  InputMenu* inputMenu_ = nullptr;
  QWidget* client_ = nullptr;
  MappingList* mappingList = nullptr;
  std::array<QProgressBar*, MaxMappings> levelBars{};
  StatusBar* statusBar_ = nullptr;
  std::function<void(const QString& file)> openHelp_;
  std::string commandLine_;
  bool initialised_ = false;
  bool closing_ = false;
};

}  // namespace kelvaro::ui
