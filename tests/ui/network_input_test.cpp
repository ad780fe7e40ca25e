// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > DMX Input > Art-Net universe... / sACN universe...: the dialog, the
// choice it makes, and what pane 0 says of the senders. The inputs read a
// network of the test's own (tests/dmx/net/fake_network); the dialog's card
// list is the machine's, which runs in a network namespace with loopback only
// (tests/ola/in_netns.sh).
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QSpinBox>
#include <QTreeWidget>

#include "crafted_packets.h"
#include "dmx/demo_input.h"
#include "dmx/net/artnet_input.h"
#include "dmx/net/sacn_input.h"
#include "fake_network.h"
#include "project/project_file.h"
#include "ui/ids.h"
#include "ui/network_input_dialog.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

// Network inputs over one fake network; the demo otherwise.
struct Maker {
  // The network inputs made here share this one fake network, so a test can deliver packets or
  // read the port through it after the window has changed its input.
  std::shared_ptr<net::test::FakeNetwork> network = std::make_shared<net::test::FakeNetwork>();
  ui::InputMaker Get() {
    // The function keeps a pointer to this Maker, so the Maker has to outlive the window that
    // calls it. The tests declare the maker first, and locals are destroyed in reverse order.
    return [this](const InputChoice& choice, QString& error) -> std::unique_ptr<DmxInput> {
      const std::optional<std::string> card =
          choice.networkInterface.empty() ? std::nullopt : std::optional(choice.networkInterface);
      switch (choice.kind) {
        case InputKind::ArtNet:
          return std::make_unique<net::ArtNetInput>(static_cast<std::uint16_t>(choice.universe), card, network);
        case InputKind::Sacn:
          return std::make_unique<net::SacnInput>(static_cast<std::uint16_t>(choice.universe), card, network);
        case InputKind::Demo:
          return std::make_unique<DemoInput>(choice.demo, std::chrono::milliseconds(40));
        default:
          // An input kind outside the three above gives null, with the reason left in error.
          error = "not in this test";
          return nullptr;
      }
    };
  }
  std::unique_ptr<ui::MainWindow> Window(const InputChoice& start, desktop::Desktop& desktop) {
    QString error;
    // The first input comes from the same function the window later uses for its menu commands, so
    // both read the same fake network.
    return std::make_unique<ui::MainWindow>(Get()(start, error), Get(), desktop);
  }
};

// Answers the dialog: universe, card (by name; empty: all), then OK.
void AnswerDialog(test::ModalScript& script, int universe, const QString& card) {
  // Universe and card are captured by value because the dialog opens only after this function has
  // returned.
  script.OnDialog([universe, card](QDialog* dialog) {
    ASSERT_EQ(dialog->objectName(), QString::number(ids::NetworkInputDialog));
    test::ById<QSpinBox>(dialog, ids::NetworkUniverseEdit)->setValue(universe);
    auto* cards = test::ById<QComboBox>(dialog, ids::NetworkCardCombo);
    // findData gives -1 for a card that isn't in the list. The check on the next line then names
    // the card, before the dialog can be accepted with no card selected.
    cards->setCurrentIndex(card.isEmpty() ? 0 : cards->findData(card));
    ASSERT_GE(cards->currentIndex(), 0) << card.toStdString();
    dialog->accept();
  });
}

TEST(NetworkInputMenu, ChoosesTheUniverseAndCardAndTheProjectKeepsThem) {
  Maker maker;
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  auto window = maker.Window(InputChoice::Demo(), desktop);
  window->Initialise();
  window->show();
  // The answer is queued before the command is triggered, since the new input is checked as soon
  // as trigger() returns.
  AnswerDialog(script, 9, "lo");
  window->Command(ids::CmdInputSacn)->trigger();
  ASSERT_EQ(window->CurrentInput(), InputChoice::Sacn(9, "lo"));
  EXPECT_TRUE(window->Command(ids::CmdInputSacn)->isChecked());
  EXPECT_FALSE(window->Command(ids::CmdInputArtNet)->isChecked());
  // The port tells which protocol the new input opened: 5568 is sACN's and 6454, further down, is
  // Art-Net's.
  EXPECT_EQ(maker.network->port(), 5568);
  EXPECT_EQ(test::Pane0(*window), " sACN universe 9 (lo): listening. No signal input.");
  // Art-Net's universes count from 0.
  AnswerDialog(script, 0, "");
  // An empty card name picks the first entry of the list, so the choice must equal ArtNet(0) with
  // no interface in it.
  window->Command(ids::CmdInputArtNet)->trigger();
  ASSERT_EQ(window->CurrentInput(), InputChoice::ArtNet(0));
  EXPECT_EQ(maker.network->port(), 6454);
  const auto path = test::RunFolder() / "network-input.keys";
  ASSERT_TRUE(window->document().SaveAs(QString::fromStdString(path.string())));
  MappingTable table;
  const project::ProjectResult saved = project::LoadProject(path, table);
  ASSERT_TRUE(saved.ok());
  // The project keeps the last choice as text. With no card chosen there is only the kind and the
  // universe, and nothing is left of the earlier sACN choice.
  EXPECT_EQ(saved.extras.input, std::optional<std::string>("artnet:0"));
  window->OnExit();
}

TEST(NetworkInputMenu, DialogListsTheUniversesTheInputSawAndPaneZeroTheSender) {
  Maker maker;
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  auto window = maker.Window(InputChoice::Sacn(3), desktop);
  window->Initialise();
  window->show();
  // One packet announces universes 3 and 12. The input listens to 3, so the dialog can know of 12
  // only from this announcement. The sender's address is one number with a byte for each part:
  // 0x0A000009 is 10.0.0.9.
  maker.network->Deliver(net::test::E131Discovery("Console", {3, 12}), {0x0A000009, 5568});
  // The sender of universe 3, some 40 frames a second.
  net::test::E131Fields f;
  f.universe = 3;
  f.sourceName = "Desk";
  // Sixty frames with 25 ms between them last about 1.5 seconds. The sequence number goes up by
  // one with each frame, from 0 to 59.
  for (int k = 0; k < 60; ++k) {
    f.sequence = static_cast<std::uint8_t>(k);
    maker.network->Deliver(net::test::E131(f), {0x0A000002, 5568});
    test::Spin(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(test::WaitFor([&] { return test::Pane0(*window).contains("from Desk (10.0.0.2), "); }))
      << test::Pane0(*window).toStdString();
  EXPECT_TRUE(test::Pane0(*window).startsWith(" sACN universe 3: receiving")) << test::Pane0(*window).toStdString();
  script.OnDialog([](QDialog* dialog) {
    auto* list = test::ById<QTreeWidget>(dialog, ids::NetworkSeenList);
    ASSERT_TRUE(test::WaitFor([&] { return list->topLevelItemCount() >= 2; }));
    QTreeWidgetItem* twelve = nullptr;
    // The row is looked up by its universe text, so the test doesn't depend on the order of the
    // list.
    for (int k = 0; k < list->topLevelItemCount(); ++k) {
      if (list->topLevelItem(k)->text(0) == "12") twelve = list->topLevelItem(k);
    }
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->text(1), "Console");
    EXPECT_EQ(twelve->text(2), "10.0.0.9");
    // The signal is sent by hand in place of a real double click. Nothing here accepts the dialog,
    // so the double click alone has to choose universe 12 and close it.
    emit list->itemDoubleClicked(twelve, 0);
  });
  window->Command(ids::CmdInputSacn)->trigger();
  EXPECT_EQ(window->CurrentInput(), InputChoice::Sacn(12));
  window->OnExit();
}

}  // namespace
}  // namespace kelvaro
