// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QAction>
#include <QColor>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QActionGroup>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <unistd.h>

#include "common/file_path.h"
#include "common/local_time.h"
#include "common/log.h"
#include "project/byte_io.h"
#include "project/project_file.h"
#include "project/project_format.h"
#include "ui/about_dialog.h"
#include "ui/add_keys_dialog.h"
#include "ui/dialog_units.h"
#include "ui/graph_window.h"
#include "ui/help_page.h"
#include "ui/ids.h"
#include "ui/input_maker.h"
#include "ui/network_input_dialog.h"
#include "ui/options.h"
#include "ui/channel_count_dialog.h"
#include "ui/menu_mnemonics.h"
#include "ui/message_box.h"
#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_patch.h"
#include "ui/ola_patch_dialog.h"
#endif
#include "ui/project_places.h"
#include "ui/status_texts.h"
#include "ui/trigger_log_window.h"

namespace kelvaro::ui {

namespace {

QString Text(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

void ShowProjectFailure(QWidget* owner, const project::ProjectResult& result) {
  const project::MessageStyle style = project::StyleFor(result.status);
  const BoxIcon icon = style.icon == project::MessageIcon::Stop          ? BoxIcon::Stop
                       : style.icon == project::MessageIcon::Exclamation ? BoxIcon::Exclamation
                                                                         : BoxIcon::None;
  ShowMessage(owner, Text(result.text), Text(style.caption), icon);
}

QStringList ProjectFilters() {
  return {QStringLiteral("Kelvaro (*.keys)"), QStringLiteral("All files (*.*)")};
}

// The trigger log, in memory and (written by its own thread) on disk when
// there is a place for it.
std::unique_ptr<TriggerLog> MakeTriggerLog() {
  std::unique_ptr<TriggerLogFile> file;
  if (const std::filesystem::path path = DefaultTriggerLogPath(); !path.empty()) {
    file = std::make_unique<TriggerLogFile>(path, [](const std::filesystem::path& where, std::error_code error) {
      // Once, on the writer's thread; firing is not disturbed.
      common::Log("%s", status::TriggerFileFailure(where, error).toLocal8Bit().constData());
    });
  }
  return std::make_unique<TriggerLog>(std::move(file));
}

}  // namespace

MainWindow::MainWindow(DmxInput& input, desktop::Desktop& desktop, QWidget* parent)
    : MainWindow(std::make_unique<InputSession>(input), desktop, parent) {}

MainWindow::MainWindow(std::unique_ptr<DmxInput> input, InputMaker maker, desktop::Desktop& desktop,
                       QWidget* parent)
    : MainWindow(std::make_unique<InputSession>(std::move(input), std::move(maker)), desktop, parent) {}

MainWindow::MainWindow(std::unique_ptr<InputSession> session, desktop::Desktop& desktop, QWidget* parent)
    : QDialog(parent),
      session_(std::move(session)),
      desktop_(desktop),
      handler_(table_, desktop, *session_, this),
      recorder_(MakeTriggerLog(), [this] { return session_->TotalFrames(); }),
      history_(std::make_unique<ProjectHistory>()) {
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
  mappingList = Numbered(new QListWidget(client_), ids::MappingList);
  mappingList->setGeometry(du.Rect(12, 19, 214, 195));
  mappingList->setSelectionMode(QAbstractItemView::SingleSelection);
  mappingList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mappingList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mappingList->setEditTriggers(QAbstractItemView::NoEditTriggers);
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

  connect(insertNew, &QPushButton::clicked, this, &MainWindow::OnInsertNew);
  connect(edit, &QPushButton::clicked, this, &MainWindow::OnEdit);
  connect(remove, &QPushButton::clicked, this, &MainWindow::OnRemove);
  connect(removeAll, &QPushButton::clicked, this, &MainWindow::OnRemoveAll);
  connect(mappingList, &QListWidget::itemDoubleClicked, this, &MainWindow::OnEdit);

  table_.SetObserver(this);
  // The window hears of every firing first (to mark its line), then the recorder.
  handler_.SetFireListener(this);
  recorder_.SetRecordListener([this](const TriggerRecord& record) { Recorded(record); });
  // Running copies share the trigger log file: each line says which one wrote it.
  recorder_.SetInstance(static_cast<long>(getpid()), {});
  openDocument = [this](const QString& file) { OpenHelpPage(file); };
  signalTimer_ = new QTimer(this);
  signalTimer_->setObjectName(QString::number(ids::SignalWatchTimer));
  connect(signalTimer_, &QTimer::timeout, this, &MainWindow::OnSignalWatch);
  settleTimer_ = new QTimer(this);
  settleTimer_->setObjectName(QString::number(ids::SettleTimer));
  settleTimer_->setSingleShot(true);
  settleTimer_->setTimerType(Qt::PreciseTimer);
  connect(settleTimer_, &QTimer::timeout, this, &MainWindow::OnSettleTimer);

  // The window shows what the input session says, and lets go of what an input left.
  session_->SetFrameHandler(
      [this](const DmxLevels& levels, std::chrono::steady_clock::time_point readAt) { HandleInputFrame(levels, readAt); });
  connect(session_.get(), &InputSession::textChanged, this, [this](const QString& text) {
    // Painted with the next pass of the event loop, not inside the frame
    // handler: painting it at once cost a firing half a millisecond before
    // its window was even looked up.
    if (pane0_) pane0_->setText(text);
  });
  connect(session_.get(), &InputSession::toneChanged, this, &MainWindow::UpdateStatusColour);
  connect(session_.get(), &InputSession::inputReplaced, this, &MainWindow::InputReplaced);
  recorder_.SetSignalLossTime(SignalLossTime(CurrentInput().kind));
  connect(session_.get(), &InputSession::sourceLost, this, [this] {
    // What comes after the source is back is no move of a fader.
    handler_.OnSourceLost();
    ScheduleSettle();
  });
}

MainWindow::~MainWindow() {
  // No frame may reach a window that is going away.
  session_.reset();
  table_.SetObserver(nullptr);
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
  BuildInputMenu(tools);
  QMenu* help = menu_->addMenu(QStringLiteral("&Help"));
  // F1 is caught for every window of the program (F1Filter): the entry only names it.
  add(help, ids::CmdHelpPage, "&Virtual Key Codes\tF1", &MainWindow::OnVirtualKeyCodes);
  add(help, ids::CmdAbout, "&About", &MainWindow::OnAbout);
  // Entries without a mnemonic of their own get one when their menu opens.
  for (QMenu* popup : menu_->findChildren<QMenu*>()) KeepMnemonics(popup);
}

void MainWindow::BuildInputMenu(QMenu* tools) {
  inputMenu_ = tools->addMenu(QStringLiteral("DMX Input"));
  inputMenu_->setObjectName(QString::number(ids::InputMenu));
  auto* group = new QActionGroup(inputMenu_);
  auto add = [&](int id, const char* text, std::function<void()> handler) {
    QAction* action = Numbered(inputMenu_->addAction(QString::fromUtf8(text)), id);
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, std::move(handler));
  };
  add(ids::CmdInputUsb, "USB interface", [this] { ChooseInput(InputChoice::Usb()); });
#ifdef KELVARO_HAVE_OLA
  add(ids::CmdInputOla, "OLA universe...", [this] { OnChooseOlaUniverse(); });
#endif
  add(ids::CmdInputArtNet, "Art-Net universe...", [this] { OnChooseNetworkUniverse(net::Protocol::ArtNet); });
  add(ids::CmdInputSacn, "sACN universe...", [this] { OnChooseNetworkUniverse(net::Protocol::Sacn); });
  add(ids::CmdInputDemo, "Demo chase", [this] { ChooseInput(InputChoice::Demo(DemoMode::Chase)); });
  add(ids::CmdInputDemoSweep, "Demo sweep", [this] { ChooseInput(InputChoice::Demo(DemoMode::Sweep)); });
  ShowInputChoice();
}

void MainWindow::ShowInputChoice() {
  const InputChoice& current = CurrentInput();
  // A window that reads from an input it does not own offers no choice.
  const bool owned = session_->CanSwitch();
  inputMenu_->setEnabled(owned);
  auto check = [&](int id, bool checked) {
    if (QAction* action = Command(id)) action->setChecked(owned && checked);
  };
  check(ids::CmdInputUsb, current.kind == InputKind::Usb);
  check(ids::CmdInputOla, current.kind == InputKind::Ola);
  check(ids::CmdInputArtNet, current.kind == InputKind::ArtNet);
  check(ids::CmdInputSacn, current.kind == InputKind::Sacn);
  check(ids::CmdInputDemo, current.kind == InputKind::Demo && current.demo == DemoMode::Chase);
  check(ids::CmdInputDemoSweep, current.kind == InputKind::Demo && current.demo == DemoMode::Sweep);
  if (QAction* ola = Command(ids::CmdInputOla)) {
    ola->setText(owned && current.kind == InputKind::Ola ? QStringLiteral("OLA universe %1...").arg(current.universe)
                                                          : QStringLiteral("OLA universe..."));
  }
}

void MainWindow::OnChooseNetworkUniverse(net::Protocol protocol) {
  const InputChoice current = CurrentInput();
  const bool artNet = protocol == net::Protocol::ArtNet;
  const InputKind kind = artNet ? InputKind::ArtNet : InputKind::Sacn;
  const bool same = current.kind == kind;
  const unsigned universe = same ? current.universe : (artNet ? 0 : 1);
  std::optional<std::string> card;
  if (same && !current.networkInterface.empty()) card = current.networkInterface;
  // The universes seen: the running input of the protocol lists them itself;
  // otherwise a scan listens while the dialog is open.
  NetworkInputDialog::SeenList seen;
  std::unique_ptr<net::UniverseScan> scan;
  const net::NetworkInput* running = same ? AsNetworkInput(session_->input()) : nullptr;
  if (running) {
    seen = [running] { return running->SeenUniverses(); };
  } else {
    scan = std::make_unique<net::UniverseScan>(protocol, std::nullopt);
    if (scan->Start()) seen = [s = scan.get()] { return s->Seen(); };
  }
  NetworkInputDialog dialog(protocol, universe, card, net::SystemNetwork()->Interfaces(), seen, this);
  const int answer = dialog.exec();
  // The port is the input's from here on.
  scan.reset();
  if (answer != QDialog::Accepted) {
    ShowInputChoice();
    return;
  }
  const std::string chosenCard = dialog.interface().value_or(std::string());
  ChooseInput(artNet ? InputChoice::ArtNet(dialog.universe(), chosenCard)
                     : InputChoice::Sacn(dialog.universe(), chosenCard));
}

void MainWindow::OnChooseOlaUniverse() {
  const InputChoice& current = CurrentInput();
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("olaUniverseDialog"));
  dialog.setWindowTitle(QStringLiteral("OLA universe"));
  dialog.setLabelText(QStringLiteral("Receive DMX from OLA universe:"));
  dialog.setInputMode(QInputDialog::IntInput);
  dialog.setIntRange(0, static_cast<int>(MaxOlaUniverse));
  dialog.setIntValue(current.kind == InputKind::Ola ? static_cast<int>(current.universe) : 1);
  if (dialog.exec() != QDialog::Accepted) {
    ShowInputChoice();
    return;
  }
  ChooseInput(InputChoice::Ola(static_cast<unsigned>(dialog.intValue())));
}

void MainWindow::ChooseInput(const InputChoice& choice) {
  // The same input again goes on as it is.
  if (CurrentInput() != choice && !SwitchInput(choice)) {
    ShowInputChoice();
    return;
  }
  // A real input is kept with the project, a demo never.
  if (!choice.IsDemo()) {
    projectExtras_.input = InputName(choice);
    UpdateTitle();
  }
  // Offered only here, when the user has just chosen the universe (again:
  // olad may have come up since), never for a show file or the command line,
  // which may name one that a program on this machine feeds without any
  // input port. Without olad there is nothing to offer.
  if (choice.kind == InputKind::Ola) OfferOlaPatch(choice.universe);
}

bool MainWindow::SwitchInput(const InputChoice& choice) {
  const InputSession::SwitchResult result = session_->Switch(choice);
  if (!result.switched) {
    if (!result.error.isEmpty()) Warn(this, status::InputNotMade(QString::fromStdString(InputName(choice)), result.error));
    return false;
  }
  if (result.opened) ShowOpenMessages(CurrentInput(), *result.opened);
  return true;
}

void MainWindow::InputReplaced() {
  // Nothing of the old source goes on: keys it left held go up, and the first
  // level from the new one is no move of a fader.
  desktop_.ReleaseHeldKeys();
  handler_.OnSourceLost();
  ScheduleSettle();
  if (triggerLogWindow_) triggerLogWindow_->SetInput(session_->input());
  recorder_.SetSignalLossTime(SignalLossTime(CurrentInput().kind));
  ShowInputChoice();
  UpdateTitle();
}

void MainWindow::OfferOlaPatch([[maybe_unused]] unsigned universe) {
#ifdef KELVARO_HAVE_OLA
  const OlaInputPorts ports = FetchOlaInputPorts(universe, olaPort);
  if (!ports.answered || ports.universeFed) return;
  if (ports.network.empty()) {
    ShowMessage(this, status::OlaNothingToPatch(universe), {}, BoxIcon::None);
    return;
  }
  OlaPatchDialog dialog(universe, ports.network, this);
  if (dialog.exec() != QDialog::Accepted || !dialog.chosen()) return;
  const std::string error = PatchOlaInputPort(*dialog.chosen(), universe, olaPort);
  if (!error.empty()) Warn(this, status::OlaPatchFailed(universe, QString::fromStdString(error)));
#endif
}

void MainWindow::HandleInputFrame(const DmxLevels& levels, std::chrono::steady_clock::time_point readAt) {
  recorder_.FrameRead(readAt);
  frameArrival_ = readAt;
  OnDmxFrame(levels);
  frameArrival_.reset();
  recorder_.FrameHandled();
}

void MainWindow::ShowOpenMessages(const InputChoice& source, const OpenResult& opened) {
  // The first box says what to do next, below its own text.
  const QStringList openMessages = status::OpenMessages(source, opened);
  for (qsizetype k = 0; k < openMessages.size(); ++k) {
    BoxExtras extras;
    if (k == 0) extras.details = status::OpenNextSteps(source, opened);
    ShowMessage(this, openMessages[k], {}, BoxIcon::None, false, extras);
  }
}

void MainWindow::TakeProjectInputAtStartUp(const std::filesystem::path& path) {
  if (!session_->CanSwitch()) return;
  // A show never starts the demo (its load says so).
  const InputChoice choice = StartUpInput(CurrentInput(), path);
  if (choice != CurrentInput()) SwitchInput(choice);
}

void MainWindow::FollowProjectInput() {
  // A project that names no input keeps the one read now.
  if (!projectExtras_.input) return;
  const std::optional<InputChoice> choice = ParseInputName(*projectExtras_.input).choice;
  if (!choice) {
    common::Log("%s", status::UnknownProjectInput(QString::fromStdString(*projectExtras_.input)).toLocal8Bit().constData());
    return;
  }
  if (choice->IsDemo()) {
    // Not started, and not kept as the show's input: the show as opened names none.
    projectExtras_.input.reset();
    savedSnapshot_ = Snapshot();
    ShowMessage(this, status::DemoNotStarted(QFileInfo(projectPath_).fileName(), CurrentInput()), {}, BoxIcon::None);
    return;
  }
  if (choice != CurrentInput()) SwitchInput(*choice);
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
  for (const QString& path : history_->recent()) {
    ++n;
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(n).arg(path), recentMenu_);
    recentMenu_->addAction(action);
    action->setData(path);
    connect(action, &QAction::triggered, this, [this, path] { OpenRecent(path); });
  }
  if (n > 0) {
    recentMenu_->addSeparator();
    auto* clear = new QAction(QStringLiteral("&Clear List"), recentMenu_);
    recentMenu_->addAction(clear);
    connect(clear, &QAction::triggered, this, [this] {
      history_->Clear();
      RebuildRecentMenu();
    });
  }
  recentMenu_->setEnabled(n > 0);
}

int MainWindow::exec() {
  if (!initialised_) Initialise();
  return QDialog::exec();
}

void MainWindow::Initialise() {
  initialised_ = true;
  const DialogUnits du(font());
  // Icons are set; the bars span 0..255.
  for (QProgressBar* bar : levelBars) bar->setRange(0, 255);
  // The status bar along the bottom: pane 0 the client width less 70 pixels.
  statusBar = Numbered(new QStatusBar(client_), ids::StatusBar);
  statusBar->setSizeGripEnabled(false);
  pane0_ = new QLabel(QStringLiteral("Interface"), statusBar);
  pane1_ = new QLabel(QStringLiteral("Time"), statusBar);
  pane0_->setObjectName(QStringLiteral("pane0"));
  pane1_->setObjectName(QStringLiteral("pane1"));
  for (QLabel* pane : {pane0_, pane1_}) pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  const int clientWidth = client_->width();
  pane0_->setFixedWidth(clientWidth - 70);
  statusBar->addWidget(pane0_);
  statusBar->addWidget(pane1_, 1);
  const int barHeight = statusBar->sizeHint().height();
  statusBar->setGeometry(0, client_->height() - barHeight, clientWidth, barHeight);
  setFixedSize(sizeHint());

  // The project named on the command line: the whole text, quotes removed.
  const std::optional<std::filesystem::path> startProject = ProjectOnCommandLine(commandLine);
  // A show file opens with its input: the command line's is not even opened.
  if (startProject) TakeProjectInputAtStartUp(*startProject);

  const OpenResult opened = session_->Start();
  savedSnapshot_ = Snapshot();

  // Status colour and the clock.
  statusBar->setAutoFillBackground(true);
  UpdateStatusColour();
  clock_ = new QTimer(this);
  clock_->setObjectName(QString::number(ids::ClockTimer));
  connect(clock_, &QTimer::timeout, this, &MainWindow::OnClockTick);
  clock_->start(1000);
  signalTimer_->start(250);

  // The interface state, before the window is shown.
  ShowOpenMessages(CurrentInput(), opened);

  if (startProject) LoadProject(*startProject);

  // The interface state in pane 0 (the latest: olad may have come up while
  // the start-up box was open), and the list takes the focus.
  session_->ShowState();
  pane0_->setText(session_->statusText());
  mappingList->setFocus();

  // Placed in the middle of the screen.
  if (QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void MainWindow::OnDmxFrame(const DmxLevels& levels) {
  handler_.OnDmxFrame(levels, frameArrival_);
  if (handler_.NextSettle() != settleAimedAt_) ScheduleSettle();
}

void MainWindow::OnSettleTimer() {
  settleAimedAt_ = {};
  handler_.OnSettleTime(std::chrono::steady_clock::now());
  ScheduleSettle();
}

void MainWindow::ScheduleSettle() {
  const auto due = handler_.NextSettle();
  settleAimedAt_ = due;
  if (due == std::chrono::steady_clock::time_point{}) {
    settleTimer_->stop();
    return;
  }
  // Rounded up: a timer that ends a little early would find nothing due.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
  settleTimer_->start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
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

void MainWindow::UpdateLineMark(int position) {
  QListWidgetItem* item = mappingList->item(position);
  if (!item || position >= table_.size()) return;
  const Mapping& record = table_.at(position);
  const std::int32_t channels = session_->input().Channels().load();
  const QString problem = item->data(Qt::UserRole).toString();
  if (record.dmxChannel >= channels) {
    item->setForeground(QColor(150, 150, 150));
    item->setToolTip(status::BeyondChannelCount(record.dmxChannel, channels));
  } else if (!problem.isEmpty()) {
    item->setForeground(QColor(200, 0, 0));
    item->setToolTip(problem);
  } else {
    item->setData(Qt::ForegroundRole, QVariant());
    item->setToolTip(QString());
  }
}

void MainWindow::UpdateLineMarks() {
  for (int k = 0; k < mappingList->count(); ++k) UpdateLineMark(k);
}

void MainWindow::UpdateStatusColour() {
  if (!statusBar) return;
  QString colour = QStringLiteral("rgb(180, 180, 180)");
  switch (session_->tone()) {
    case StatusTone::Stopped:
      colour = QStringLiteral("rgb(235, 120, 90)");
      break;
    case StatusTone::SignalLost:
    case StatusTone::InputAbsent:
      colour = QStringLiteral("rgb(235, 200, 90)");
      break;
    case StatusTone::Fine:
      break;
  }
  statusBar->setStyleSheet(QStringLiteral("QStatusBar { background-color: %1; }").arg(colour));
  statusBar->setToolTip(session_->toneTip());
  UpdateTitle();
}

void MainWindow::Fired(int position, const Mapping& mapping, std::uint8_t level, const FireResult& result) {
  if (QListWidgetItem* item = mappingList->item(position)) {
    item->setData(Qt::UserRole, result.outcome == FireOutcome::Typed
                                    ? QString()
                                    : status::LastFiringProblem(QTime::currentTime(), result.outcome));
    UpdateLineMark(position);
  }
  recorder_.Fired(position, mapping, level, result);
}

void MainWindow::Recorded(const TriggerRecord& record) {
  if (triggerLogWindow_) triggerLogWindow_->Add(record);
  if (record.event != TriggerEvent::Fire) session_->SetSignalLost(record.event == TriggerEvent::SignalLost);
  const QString problem = status::FireProblem(record);
  if (!problem.isEmpty()) common::Log("%s", problem.toLocal8Bit().constData());
}

void MainWindow::ShowDesktopWarning(const QString& text, const QString& brief, const std::string& code) {
  // Nothing waits for it: the project and the input start as usual.
  if (statusBar) {
    auto* pane = new QLabel(brief, statusBar);
    pane->setToolTip(text);
    statusBar->addPermanentWidget(pane);
  }
  recorder_.DesktopWarning(code);
  Notify(this, text);
}

void MainWindow::LineAppended(const std::u16string& line) {
  mappingList->addItem(Text(line));
  UpdateLineMark(mappingList->count() - 1);
  UpdateTitle();
}

void MainWindow::LineReplaced(int position, const std::u16string& line) {
  // A rewritten line loses its selection, as a line taken out and put back does.
  QListWidgetItem* item = mappingList->item(position);
  if (!item) return;
  item->setText(Text(line));
  item->setSelected(false);
  UpdateLineMark(position);
  UpdateTitle();
}

void MainWindow::LineRemoved(int position) {
  delete mappingList->takeItem(position);
  UpdateTitle();
}

void MainWindow::LinesCleared() {
  mappingList->clear();
  UpdateTitle();
}

void MainWindow::OnClockTick() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = common::ToLocalTime(now).fields;
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  if (pane1_) pane1_->setText(QString::fromLatin1(text));
}

namespace {

// A path from the file dialog: the file system's bytes on Linux, UTF-16 on Windows.
std::filesystem::path FilePath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

void MainWindow::LoadProject(const QString& path) {
  LoadProject(FilePath(path));
}

void MainWindow::LoadProject(const std::filesystem::path& path) {
  table_.RemoveAll();
  const project::ProjectResult result = project::LoadProject(path, table_);
  projectExtras_ = result.extras;
  // Also after a failure: a version 2 file's last channelCount read stands.
  if (result.channelCount) session_->input().Channels().store(*result.channelCount);
  UpdateLineMarks();
  const QString name = QFile::decodeName(QByteArray::fromStdString(path.string()));
  if (result.ok()) {
    MarkSaved(name);
    FollowProjectInput();
    return;
  }
  // What a failed load left in the table belongs to no file.
  projectPath_.clear();
  session_->SetShowOpen(false);
  savedSnapshot_.clear();
  UpdateTitle();
  if (result.status == project::ProjectStatus::FileMissing) history_->Forget(QFileInfo(name).absoluteFilePath());
  RebuildRecentMenu();
  ShowProjectFailure(this, result);
}

bool MainWindow::SaveProject(const QString& path) {
  // The real input read now goes with the show; the USB interface (what a
  // show naming no input opens on) when chosen in the menu or named by the
  // show. A demo never: the show keeps its own input.
  const InputChoice& current = CurrentInput();
  if (!current.IsDemo() && current.kind != InputKind::Usb) projectExtras_.input = InputName(current);
  const project::ProjectResult result = project::SaveProject(
      FilePath(path), table_, session_->input().Channels().load(), projectExtras_);
  if (!result.ok()) {
    ShowProjectFailure(this, result);
    return false;
  }
  MarkSaved(path);
  if (current.IsDemo() && !demoSaveNoted_) {
    demoSaveNoted_ = true;
    ShowMessage(this,
                status::DemoNotSaved(projectExtras_.input ? QString::fromStdString(*projectExtras_.input) : QString()),
                {}, BoxIcon::None);
  }
  return true;
}

std::vector<std::uint8_t> MainWindow::Snapshot() const {
  project::MemorySink sink;
  project::WriteProject(sink, table_, session_->input().Channels().load(), projectExtras_);
  return sink.bytes();
}

void MainWindow::MarkSaved(const QString& path) {
  projectPath_ = path;
  session_->SetShowOpen(true);
  savedSnapshot_ = Snapshot();
  history_->Used(path);
  RebuildRecentMenu();
  UpdateTitle();
}

bool MainWindow::IsModified() const {
  if (projectPath_.isEmpty() && table_.size() == 0) return false;
  return Snapshot() != savedSnapshot_;
}

void MainWindow::UpdateTitle() {
  const bool modified = initialised_ && IsModified();
  const QString name = projectPath_.isEmpty() ? QString() : QFileInfo(projectPath_).fileName();
  setWindowTitle(status::WindowTitle(name, modified, !handler_.receivingEnabled, CurrentInput()));
  recorder_.SetInstance(static_cast<long>(getpid()), projectPath_.toStdU16String());
  // An Art-Net desk lists Kelvaro with the project's name.
  if (net::NetworkInput* network = AsNetworkInput(session_->input())) network->SetProjectName(name.toStdString());
}

bool MainWindow::MayLetTableGo() {
  if (!IsModified()) return true;
  const QString name = projectPath_.isEmpty() ? QString() : QFileInfo(projectPath_).fileName();
  switch (AskToSave(this, status::UnsavedQuestion(name))) {
    case QMessageBox::Save:
      return SaveNow();
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

QString MainWindow::ChooseProjectFile(bool save) {
  QFileDialog dialog(this);
  dialog.setObjectName(save ? QStringLiteral("saveDialog") : QStringLiteral("openDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a missing file is LoadProject's to report
  dialog.setNameFilters(ProjectFilters());
  dialog.setDefaultSuffix(QStringLiteral("keys"));
  dialog.setDirectory(StartFolder(history_->lastFolder()));
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  history_->FolderUsed(dialog.directory().absolutePath());
  return chosen ? dialog.selectedFiles().first() : QString();
}

void MainWindow::OnOpen() {
  const QString path = ChooseProjectFile(false);
  if (path.isEmpty() || !MayLetTableGo()) return;
  LoadProject(path);
}

void MainWindow::OpenHandedOver(const std::filesystem::path& project) {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
  if (project.empty() || !MayLetTableGo()) return;
  LoadProject(project);
}

void MainWindow::OpenRecent(const QString& path) {
  if (!MayLetTableGo()) return;
  LoadProject(path);
}

void MainWindow::OnSave() { SaveWithDialog(); }

bool MainWindow::SaveWithDialog() {
  const QString path = ChooseProjectFile(true);
  return !path.isEmpty() && SaveProject(path);
}

bool MainWindow::SaveNow() {
  if (projectPath_.isEmpty()) return SaveWithDialog();
  return SaveProject(projectPath_);
}

void MainWindow::CloseWindow() {
  table_.RemoveAll();
  closing_ = true;
  QDialog::done(QDialog::Accepted);
}

void MainWindow::OnExit() {
  if (MayLetTableGo()) CloseWindow();
}

void MainWindow::QuitConfirmation() {
  // Cancel is the default: a stray Enter, Enter does not end the show.
  if (ShowMessage(this, status::Words(status::QuitQuestion), status::Words(status::QuitCaption), BoxIcon::None,
                  true, {.cancelIsDefault = true, .details = {}}) == QMessageBox::Ok &&
      MayLetTableGo()) {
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
  if (openDocument) openDocument(QStringLiteral("virtual_keys.htm"));
}

void MainWindow::OnStopReceiving() {
  handler_.receivingEnabled = !handler_.receivingEnabled;
  Command(ids::CmdStopReceiving)->setChecked(!handler_.receivingEnabled);
  session_->SetStopped(!handler_.receivingEnabled);
}

void MainWindow::OnInsertNew() {
  if (table_.size() >= MaxMappings) {
    Warn(this, status::Words(status::MappingsFull));
    return;
  }
  auto mapping = std::make_unique<Mapping>();
  addKeysDialog->mapping = mapping.get();
  const int result = addKeysDialog->exec();
  addKeysDialog->mapping = nullptr;
  if (result == QDialog::Accepted) table_.Add(std::move(mapping));
}

int MainWindow::SelectedPosition() const {
  const QList<QListWidgetItem*> selected = mappingList->selectedItems();
  return selected.isEmpty() ? -1 : mappingList->row(selected.first());
}

void MainWindow::OnEdit() {
  const int position = SelectedPosition();
  if (position < 0 || position >= table_.size()) return;
  addKeysDialog->mapping = &table_.at(position);
  addKeysDialog->exec();
  addKeysDialog->mapping = nullptr;
  table_.UpdateLine(position);
}

void MainWindow::OnRemove() {
  const int position = SelectedPosition();
  if (position < 0 || position >= table_.size()) return;
  table_.RemoveAt(position);
}

void MainWindow::OnRemoveAll() { table_.RemoveAll(); }

void MainWindow::OnSetMaxChannels() {
  DmxInput& input = session_->input();
  std::int32_t value = input.Channels().load();
  ChannelCountDialog dialog(&value, this);
  if (dialog.exec() != QDialog::Accepted) return;
  input.Channels().store(value);
  input.RequestClearLevels();
  UpdateLineMarks();
  UpdateTitle();
}

void MainWindow::OnAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::OnReceivedGraph() {
  if (!graphWindow) {
    graphWindow = new GraphWindow(handler_.frameLevels, this);
    connect(graphWindow, &GraphWindow::hidden, this,
            [this] { Command(ids::CmdReceivedGraph)->setChecked(false); });
    graphWindow->StartOutputMode();
    graphWindow->OnX2();
  }
  graphWindow->show();
  Command(ids::CmdReceivedGraph)->setChecked(true);
}

void MainWindow::OnSignalWatch() { recorder_.Tick(std::chrono::steady_clock::now()); }

void MainWindow::OnTriggerLog() {
  if (!triggerLogWindow_) triggerLogWindow_ = new TriggerLogWindow(recorder_.log(), session_->input(), this);
  triggerLogWindow_->show();
  triggerLogWindow_->raise();
}

}  // namespace kelvaro::ui
