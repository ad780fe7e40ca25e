// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "project/project_format.h"
#include "ui/about_dialog.h"
#include "ui/add_keys_dialog.h"
#include "ui/channel_count_dialog.h"
#include "ui/dialog_units.h"
#include "ui/graph_window.h"
#include "ui/help_page.h"
#include "ui/ids.h"
#include "ui/input_maker.h"
#include "ui/input_menu.h"
#include "ui/mapping_list.h"
#include "ui/options.h"
#include "ui/menu_mnemonics.h"
#include "ui/message_box.h"
#include "ui/project_places.h"
#include "ui/status_bar.h"
#include "ui/status_texts.h"
#include "ui/trigger_log_window.h"

namespace kelvaro::ui {

MainWindow::MainWindow(DmxInput& input, desktop::Desktop& desktop, QWidget* parent)
    : MainWindow(std::make_unique<InputSession>(input), desktop, parent) {}

MainWindow::MainWindow(std::unique_ptr<DmxInput> input, InputMaker maker, desktop::Desktop& desktop,
                       QWidget* parent)
    : MainWindow(std::make_unique<InputSession>(std::move(input), std::move(maker)), desktop, parent) {}

MainWindow::MainWindow(std::unique_ptr<InputSession> session, desktop::Desktop& desktop, QWidget* parent)
    : QDialog(parent),
      session_(std::move(session)),
      desktop_(desktop),
      document_(*session_, *this),
      cues_(document_.table(), desktop, *session_, *this) {
  setObjectName(QString::number(ids::MainDialog));
  setWindowTitle(QStringLiteral("Kelvaro"));
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  setWindowIcon(icon);
  // A fixed frame with a close box, no minimise or maximise box, in the taskbar.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  addKeysDialog = new AddKeysDialog(desktop_, this);

  const DialogUnits du(font());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenu();
  layout->setMenuBar(menu_);
  client_ = new QWidget(this);
  client_->setFixedSize(du.Size(316, 250));
  layout->addWidget(client_);

  // Controls in template order, which is also the tab order.
  mappingList = Numbered(new MappingList(document_.table(), *session_, client_), ids::MappingList);
  mappingList->setGeometry(du.Rect(12, 19, 214, 195));
  auto button = [&](int id, const char* text, int x) {
    auto* b = Numbered(new QPushButton(QString::fromUtf8(text), client_), id);
    b->setGeometry(du.Rect(x, 216, 49, 17));
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* insertNew = button(ids::InsertNewButton, "Insert New", 14);
  QPushButton* remove = button(ids::RemoveButton, "Remove", 120);
  QPushButton* removeAll = button(ids::RemoveAllButton, "Remove All", 173);
  for (int k = 0; k < MaxMappings; ++k) {
    auto* bar = Numbered(new QProgressBar(client_), ids::FirstLevelBar + k);
    bar->setGeometry(du.Rect(227, 21 + 8 * k, 75, 6));
    bar->setTextVisible(false);
    bar->setRange(0, 100);  // the initialisation sets 0..255
    bar->setValue(0);
    levelBars[static_cast<std::size_t>(k)] = bar;
  }
  QPushButton* edit = button(ids::EditButton, "Edit", 67);
  auto* frame = new QGroupBox(QStringLiteral("DMX Channel Setting"), client_);
  frame->setGeometry(du.Rect(6, 7, 303, 232));
  frame->lower();
  // Along the bottom, below the frame.
  statusBar_ = new StatusBar(client_);

  connect(insertNew, &QPushButton::clicked, this, &MainWindow::OnInsertNew);
  connect(edit, &QPushButton::clicked, this, &MainWindow::OnEdit);
  connect(remove, &QPushButton::clicked, this, &MainWindow::OnRemove);
  connect(removeAll, &QPushButton::clicked, this, &MainWindow::OnRemoveAll);
  connect(mappingList, &QListWidget::itemDoubleClicked, this, &MainWindow::OnEdit);

  document_.table().SetObserver(mappingList);
  connect(mappingList, &MappingList::linesChanged, this, &MainWindow::UpdateTitle);
  connect(&document_, &ShowDocument::changed, this, &MainWindow::DocumentChanged);
  connect(&document_, &ShowDocument::recentChanged, this, &MainWindow::RebuildRecentMenu);
  // Each firing marks its line; each new record goes into the log window.
  connect(&cues_, &CueDriver::fired, mappingList, &MappingList::MarkFiring);
  connect(&cues_, &CueDriver::recorded, this, [this](const TriggerRecord& record) {
    if (triggerLogWindow_) triggerLogWindow_->Add(record);
  });
  openHelp_ = [this](const QString& file) { OpenHelpPage(file); };

  // The window shows what the input session says, and lets go of what an input left.
  connect(session_.get(), &InputSession::textChanged, this, [this](const QString& text) {
    // Painted with the next pass of the event loop, not inside the frame
    // handler: painting it at once cost a firing half a millisecond before
    // its window was even looked up.
    statusBar_->ShowText(text);
  });
  connect(session_.get(), &InputSession::toneChanged, this, &MainWindow::ToneChanged);
  connect(session_.get(), &InputSession::inputReplaced, this, &MainWindow::InputReplaced);
}

MainWindow::~MainWindow() {
  // No frame may reach a window that is going away.
  session_.reset();
  document_.table().SetObserver(nullptr);
}

void MainWindow::BuildMenu() {
  menu_ = Numbered(new QMenuBar(this), ids::MainMenu);
  auto add = [&](QMenu* popup, int id, const char* text, void (MainWindow::*handler)(), bool checkable = false) {
    QAction* action = Numbered(popup->addAction(QString::fromUtf8(text)), id);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, handler);
  };
  QMenu* file = menu_->addMenu(QStringLiteral("&File"));
  add(file, ids::CmdOpen, "&Open", &MainWindow::OnOpen);
  Command(ids::CmdOpen)->setShortcut(QKeySequence::Open);
  add(file, ids::CmdSave, "&Save", &MainWindow::OnSave);
  add(file, ids::CmdSaveNow, "Save &Now", &MainWindow::OnSaveNow);
  Command(ids::CmdSaveNow)->setShortcut(QKeySequence::Save);
  recentMenu_ = file->addMenu(QStringLiteral("&Recent Projects"));
  recentMenu_->setObjectName(QString::number(ids::RecentProjectsMenu));
  RebuildRecentMenu();
  add(file, ids::CmdExit, "E&xit", &MainWindow::OnExit);
  QMenu* tools = menu_->addMenu(QStringLiteral("&Tools"));
  add(tools, ids::CmdVirtualKeyCodes, "&Virtual Key Codes", &MainWindow::OnVirtualKeyCodes);
  add(tools, ids::CmdReceivedGraph, "DMX Received &Graph", &MainWindow::OnReceivedGraph, true);
  add(tools, ids::CmdSetMaxChannels, "Set &max. DMX channels", &MainWindow::OnSetMaxChannels);
  add(tools, ids::CmdStopReceiving, "&Stop DMX Receiving ", &MainWindow::OnStopReceiving, true);
  Command(ids::CmdStopReceiving)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  add(tools, ids::CmdTriggerLog, "Trigger &Log", &MainWindow::OnTriggerLog);
  inputMenu_ = new InputMenu(tools, *session_, this);
  connect(inputMenu_, &InputMenu::chosen, &document_, &ShowDocument::InputChosen);
  QMenu* help = menu_->addMenu(QStringLiteral("&Help"));
  // F1 is caught for every window of the program (F1Filter): the entry only names it.
  add(help, ids::CmdHelpPage, "&Virtual Key Codes\tF1", &MainWindow::OnVirtualKeyCodes);
  add(help, ids::CmdAbout, "&About", &MainWindow::OnAbout);
  // Entries without a mnemonic of their own get one when their menu opens.
  for (QMenu* popup : menu_->findChildren<QMenu*>()) KeepMnemonics(popup);
}

bool MainWindow::SwitchInput(const InputChoice& choice) { return inputMenu_->Switch(choice); }

void MainWindow::SetOlaPort(std::uint16_t port) { inputMenu_->SetOlaPort(port); }

void MainWindow::InputReplaced() {
  // Nothing of the old source goes on: keys it left held go up, and the first
  // level from the new one is no move of a fader.
  desktop_.ReleaseHeldKeys();
  cues_.InputReplaced();
  if (triggerLogWindow_) triggerLogWindow_->SetInput(session_->input());
  inputMenu_->ShowChoice();
  UpdateTitle();
}

void MainWindow::TakeProjectInputAtStartUp(const std::filesystem::path& path) {
  if (!session_->CanSwitch()) return;
  // A show never starts the demo (its load says so).
  const InputChoice choice = StartUpInput(CurrentInput(), path);
  if (choice != CurrentInput()) SwitchInput(choice);
}

QAction* MainWindow::Command(int id) const { return menu_->findChild<QAction*>(QString::number(id)); }

void MainWindow::RebuildRecentMenu() {
  // The list is rebuilt from inside one of its own actions: they are deleted
  // once that action has finished.
  for (QAction* action : recentMenu_->actions()) {
    recentMenu_->removeAction(action);
    action->deleteLater();
  }
  int n = 0;
  for (const QString& path : document_.recent()) {
    ++n;
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(n).arg(path), recentMenu_);
    recentMenu_->addAction(action);
    action->setData(path);
    connect(action, &QAction::triggered, this, [this, path] { document_.Open(path); });
  }
  if (n > 0) {
    recentMenu_->addSeparator();
    auto* clear = new QAction(QStringLiteral("&Clear List"), recentMenu_);
    recentMenu_->addAction(clear);
    connect(clear, &QAction::triggered, &document_, &ShowDocument::ClearRecent);
  }
  recentMenu_->setEnabled(n > 0);
}

int MainWindow::exec() {
  if (!initialised_) Initialise();
  return QDialog::exec();
}

void MainWindow::Initialise() {
  initialised_ = true;
  // The bars span 0..255.
  for (QProgressBar* bar : levelBars) bar->setRange(0, 255);
  setFixedSize(sizeHint());

  // The project named on the command line; a show file opens with its
  // input: the command line's is not even opened.
  const std::optional<std::filesystem::path> startProject = ProjectOnCommandLine(commandLine_);
  if (startProject) TakeProjectInputAtStartUp(*startProject);

  const OpenResult opened = session_->Start();
  document_.MarkUnchanged();

  // Status colour and the clock.
  ToneChanged();
  statusBar_->StartClock();
  cues_.StartSignalWatch();

  // The interface state, before the window is shown.
  ShowOpenMessages(this, CurrentInput(), opened);

  if (startProject) document_.Load(*startProject);

  // The interface state in pane 0 (the latest: olad may have come up while
  // the start-up box was open), and the list takes the focus.
  session_->ShowState();
  statusBar_->ShowText(session_->statusText());
  mappingList->setFocus();

  // Placed in the middle of the screen.
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void MainWindow::SetLevel(int bar, std::uint8_t level) {
  if (bar < 0 || bar >= MaxMappings) return;
  QProgressBar* levelBar = levelBars[static_cast<std::size_t>(bar)];
  if (levelBar->value() == level) return;
  // A progress bar paints itself at once when its value moves; here it is
  // painted with the next pass of the event loop instead, so a firing's keys
  // do not wait for the bars (about half a millisecond per firing).
  levelBar->setUpdatesEnabled(false);
  levelBar->setValue(level);
  levelBar->setUpdatesEnabled(true);
}

void MainWindow::ToneChanged() {
  statusBar_->ShowTone(session_->tone(), session_->toneTip());
  UpdateTitle();
}

void MainWindow::ShowDesktopWarning(const QString& text, const QString& brief, const std::string& code) {
  // Nothing waits for it: the project and the input start as usual.
  statusBar_->AddWarning(brief, text);
  cues_.DesktopWarning(code);
  Notify(this, text);
}

void MainWindow::DocumentChanged() {
  mappingList->UpdateMarks();
  UpdateTitle();
}

void MainWindow::UpdateTitle() {
  const bool modified = initialised_ && document_.IsModified();
  const QString name = document_.fileName();
  setWindowTitle(status::WindowTitle(name, modified, !cues_.frames().receivingEnabled, CurrentInput()));
  cues_.SetProject(document_.path().toStdU16String());
  // An Art-Net desk lists Kelvaro with the project's name.
  if (net::NetworkInput* network = AsNetworkInput(session_->input())) network->SetProjectName(name.toStdString());
}

DocumentPrompts::Answer MainWindow::AskToSave(const QString& question) {
  switch (ui::AskToSave(this, question)) {
    case QMessageBox::Save:
      return Answer::Save;
    case QMessageBox::Discard:
      return Answer::Discard;
    default:
      return Answer::Cancel;
  }
}

void MainWindow::ShowFailure(const project::ProjectResult& result) {
  const project::MessageStyle style = project::StyleFor(result.status);
  const BoxIcon icon = style.icon == project::MessageIcon::Stop          ? BoxIcon::Stop
                       : style.icon == project::MessageIcon::Exclamation ? BoxIcon::Exclamation
                                                                         : BoxIcon::None;
  ShowMessage(this, QString::fromStdU16String(result.text),
              QString::fromUtf16(style.caption.data(), static_cast<qsizetype>(style.caption.size())), icon);
}

void MainWindow::ShowNote(const QString& text) { ShowMessage(this, text, {}, BoxIcon::None); }

QString MainWindow::ChooseProjectFile(bool save) {
  QFileDialog dialog(this);
  dialog.setObjectName(save ? QStringLiteral("saveDialog") : QStringLiteral("openDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a missing file is for the load to report
  dialog.setNameFilters({QStringLiteral("Kelvaro (*.keys)"), QStringLiteral("All files (*.*)")});
  dialog.setDefaultSuffix(QStringLiteral("keys"));
  dialog.setDirectory(StartFolder(document_.lastFolder()));
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  document_.FolderUsed(dialog.directory().absolutePath());
  return chosen ? dialog.selectedFiles().first() : QString();
}

void MainWindow::OnOpen() {
  // The file first, then the question about unsaved changes.
  const QString path = ChooseProjectFile(false);
  if (!path.isEmpty()) document_.Open(path);
}

void MainWindow::OpenHandedOver(const std::filesystem::path& project) {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
  if (!project.empty()) document_.Open(project);
}

void MainWindow::CloseWindow() {
  document_.table().RemoveAll();
  closing_ = true;
  QDialog::done(QDialog::Accepted);
}

void MainWindow::OnExit() {
  if (document_.MayLetGo()) CloseWindow();
}

void MainWindow::QuitConfirmation() {
  // Cancel is the default: a stray Enter, Enter does not end the show.
  if (ShowMessage(this, status::Words(status::QuitQuestion), status::Words(status::QuitCaption), BoxIcon::None,
                  true, {.cancelIsDefault = true, .details = {}}) == QMessageBox::Ok &&
      document_.MayLetGo()) {
    CloseWindow();
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier) {
    // Enter presses a focused button; anywhere else it is the dialog's OK.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
      focused->click();
    } else {
      QuitConfirmation();
    }
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    QuitConfirmation();
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  QuitConfirmation();
}

void MainWindow::OpenHelpPage(const QString& file) { ui::OpenHelpPage(this, file); }

void MainWindow::OnVirtualKeyCodes() {
  if (openHelp_) openHelp_(QStringLiteral("virtual_keys.htm"));
}

void MainWindow::OnStopReceiving() {
  bool& receiving = cues_.frames().receivingEnabled;
  receiving = !receiving;
  Command(ids::CmdStopReceiving)->setChecked(!receiving);
  session_->SetStopped(!receiving);
}

void MainWindow::OnInsertNew() {
  MappingTable& table = document_.table();
  if (table.size() >= MaxMappings) {
    Warn(this, status::Words(status::MappingsFull));
    return;
  }
  auto mapping = std::make_unique<Mapping>();
  addKeysDialog->mapping = mapping.get();
  const int result = addKeysDialog->exec();
  addKeysDialog->mapping = nullptr;
  if (result == QDialog::Accepted) table.Add(std::move(mapping));
}

void MainWindow::OnEdit() {
  MappingTable& table = document_.table();
  const int position = mappingList->SelectedPosition();
  if (position < 0 || position >= table.size()) return;
  addKeysDialog->mapping = &table.at(position);
  addKeysDialog->exec();
  addKeysDialog->mapping = nullptr;
  table.UpdateLine(position);
}

void MainWindow::OnRemove() {
  MappingTable& table = document_.table();
  const int position = mappingList->SelectedPosition();
  if (position < 0 || position >= table.size()) return;
  table.RemoveAt(position);
}

void MainWindow::OnRemoveAll() { document_.table().RemoveAll(); }

void MainWindow::OnSetMaxChannels() {
  DmxInput& input = session_->input();
  std::int32_t value = input.Channels().load();
  ChannelCountDialog dialog(&value, this);
  if (dialog.exec() != QDialog::Accepted) return;
  input.Channels().store(value);
  input.RequestClearLevels();
  mappingList->UpdateMarks();
  UpdateTitle();
}

void MainWindow::OnAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::OnReceivedGraph() {
  if (!graphWindow) {
    graphWindow = new GraphWindow(cues_.frames().frameLevels, this);
    connect(graphWindow, &GraphWindow::hidden, this,
            [this] { Command(ids::CmdReceivedGraph)->setChecked(false); });
    graphWindow->StartOutputMode();
    graphWindow->OnX2();
  }
  graphWindow->show();
  Command(ids::CmdReceivedGraph)->setChecked(true);
}

void MainWindow::OnTriggerLog() {
  if (!triggerLogWindow_) triggerLogWindow_ = new TriggerLogWindow(cues_.log(), session_->input(), this);
  triggerLogWindow_->show();
  triggerLogWindow_->raise();
}

}  // namespace kelvaro::ui
