// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "ui/add_keys_dialog.h"
#include "ui/ids.h"
#include "ui/qt_virtual_keys.h"
#include "ui/window_picker_dialog.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

using test::ById;
using test::Rig;

// Drives the Add Keys dialog while it runs modally.
struct Dialog {
  QDialog* d;
  QLineEdit* Edit(int id) const { return ById<QLineEdit>(d, id); }
  // Clearing first makes the text replace what the dialog filled in; an empty text therefore
  // leaves the field empty.
  void Type(int id, const QString& text) const {
    Edit(id)->clear();
    QTest::keyClicks(Edit(id), text);
  }
  void Click(int id) const { ById<QPushButton>(d, id)->click(); }
  QStringList Keys() const {
    QStringList lines;
    auto* list = ById<QListWidget>(d, ids::KeyList);
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }
  void Select(int row) const { ById<QListWidget>(d, ids::KeyList)->setCurrentRow(row); }
};

// A bare dialog on its own mapping, outside the main window.
class AddKeysTest : public ::testing::Test {
 protected:
  AddKeysTest() : dialog(desktop, nullptr) {
    // A default mapping has channel -1; with 1 the channel field starts with a valid number.
    mapping.dmxChannel = 1;
    dialog.mapping = &mapping;
  }
  // Runs the dialog with `steps`, then ends it with Cancel unless the steps ended it.
  int Run(const std::function<void(const Dialog&)>& steps) {
    // exec() blocks, so the steps are handed over first. Capturing them by reference holds because
    // they outlive the exec() call below.
    script.OnDialog([&](QDialog* d) {
      steps(Dialog{d});
      // A dialog that OK has closed is left alone, so its Accepted result reaches the caller.
      if (d->isVisible()) d->reject();
    });
    return dialog.exec();
  }
  // Declared before the dialog because the dialog's constructor takes it; members are built in
  // this order and destroyed in reverse.
  desktop::RecordingDesktop desktop;
  test::ModalScript script;
  Mapping mapping;
  ui::AddKeysDialog dialog;
};

TEST_F(AddKeysTest, KeyCodesAreTypedInHex) {
  const struct {
    const char* typed;
    int code;  // 0: refused
  } cases[] = {{"1b", 27}, {"ff", 255}, {"FF", 255}, {"1g", 1}, {"0x1b", 0}, {"100", 0},
               {"0", 0},   {"g1", 0},   {"", 0},     {" 1b", 0}, {"-1", 0}};
  for (const auto& c : cases) {
    mapping = Mapping{};
    mapping.dmxChannel = 1;
    script.Clear();
    Run([&](const Dialog& d) {
      d.Type(ids::KeyCodeEdit, c.typed);
      d.Click(ids::KeysPress);
    });
    if (c.code) {
      EXPECT_TRUE(script.boxes().empty()) << c.typed;
      EXPECT_EQ(mapping.keys, (std::vector<KeyEvent>{{c.code, false}})) << c.typed;
    } else {
      ASSERT_EQ(script.Texts(), std::vector<QString>{"Key number is out of range!"}) << c.typed;
      EXPECT_EQ(script.boxes()[0].icon, QMessageBox::Warning);
      EXPECT_TRUE(mapping.keys.empty()) << c.typed;
    }
  }
}

TEST_F(AddKeysTest, PressReleaseLinesRemoveAndTheTwentyKeyLimit) {
  QStringList lines;
  Run([&](const Dialog& d) {
    d.Type(ids::KeyCodeEdit, "1b");
    d.Click(ids::KeysPress);
    d.Click(ids::KeysRelease);  // the field is not cleared: the same key again
    d.Type(ids::KeyCodeEdit, "41");
    d.Click(ids::KeysPress);
    lines = d.Keys();
    // Removing line 0 of three moves the others up.
    d.Select(0);
    d.Click(ids::KeysRemove);
  });
  // The code as typed (two blanks after "Pressed:"), then the key's name.
  EXPECT_EQ(lines, (QStringList{"Pressed:  1B Esc", "Released: 1B Esc", "Pressed:  41 Letter A"}));
  EXPECT_EQ(mapping.keys, (std::vector<KeyEvent>{{0x1B, true}, {0x41, false}}));

  Run([&](const Dialog& d) {
    d.Type(ids::KeyCodeEdit, "20");
    while (d.Keys().size() < MaxKeys) d.Click(ids::KeysPress);
    script.Clear();
    d.Type(ids::KeyCodeEdit, "zz");  // invalid, yet the limit is what is reported
    d.Click(ids::KeysRelease);
    lines = d.Keys();
  });
  EXPECT_EQ(script.Texts(), std::vector<QString>{"Maximum keys is used."});
  EXPECT_EQ(mapping.keys.size(), std::size_t{MaxKeys});
  EXPECT_EQ(lines.size(), MaxKeys);

  Run([&](const Dialog& d) {
    EXPECT_EQ(d.Keys().size(), MaxKeys);  // an existing mapping opens with its events
    d.Click(ids::KeysRemove);             // no selection: nothing
    EXPECT_EQ(d.Keys().size(), MaxKeys);
    d.Click(ids::KeysRemoveAll);
    lines = d.Keys();
  });
  EXPECT_TRUE(mapping.keys.empty());
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(AddKeysTest, ChannelTextsOnOk) {
  // The text is read as C reads an integer literal: "012" is octal 10, "0x1FF" is 511, and "08"
  // stops at the 8, which is no octal digit, leaving 0. Text without a number, such as "abc", also
  // gives channel 0.
  const struct {
    const char* typed;
    int channel;  // -2: "empty", -3: "out of range"
  } cases[] = {{"5", 5},   {" 5", 5},     {"012", 10},    {"08", 0},   {"abc", 0},
               {"0x1FF", 511}, {"511", 511}, {"512", -3}, {"-1", -3}, {"", -2}};
  for (const auto& c : cases) {
    mapping = Mapping{};
    script.Clear();
    // The mapping has no key events, so no warning about presses and releases comes between OK and
    // the result.
    const int result = Run([&](const Dialog& d) {
      d.Type(ids::ChannelEdit, c.typed);
      d.Type(ids::AppNameEdit, " Title ");
      d.Click(ids::Ok);
    });
    if (c.channel >= 0) {
      EXPECT_EQ(result, QDialog::Accepted) << c.typed;
      EXPECT_EQ(mapping.dmxChannel, c.channel) << c.typed;
      EXPECT_EQ(mapping.appName, u" Title ");  // stored as typed
    } else {
      EXPECT_EQ(result, QDialog::Rejected) << c.typed;
      EXPECT_EQ(script.Texts(), std::vector<QString>{c.channel == -2 ? "DMX channel is empty!"
                                                                     : "DMX channel is out of range!"})
          << c.typed;
      EXPECT_EQ(mapping.dmxChannel, -1) << c.typed;
    }
  }
}

TEST_F(AddKeysTest, LevelRangeAndSettleTimeOnOk) {
  const struct {
    const char *from, *to, *settle;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"26", "76", "500", nullptr},
      {" 0", "0 ", "10000", nullptr},
      {"255", "255", "0", nullptr},
      {"", "76", "0", "From level is empty!"},
      {"256", "76", "0", "From level must be a whole number from 0 to 255!"},
      {"-1", "76", "0", "From level must be a whole number from 0 to 255!"},
      {"2a", "76", "0", "From level must be a whole number from 0 to 255!"},
      {"0x1A", "76", "0", "From level must be a whole number from 0 to 255!"},
      {"26", "", "0", "To level is empty!"},
      {"26", "300", "0", "To level must be a whole number from 0 to 255!"},
      {"77", "76", "0", "From level is above To level!"},
      {"26", "76", "", "Settle (ms) is empty!"},
      {"26", "76", "10001", "Settle (ms) must be a whole number from 0 to 10000!"},
      {"26", "76", "1.5", "Settle (ms) must be a whole number from 0 to 10000!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "|" + c.to + "|" + c.settle);
    mapping = Mapping{};
    script.Clear();
    const int result = Run([&](const Dialog& d) {
      // A new mapping starts from the default range.
      EXPECT_EQ(d.Edit(ids::LevelFromEdit)->text(), "128");
      EXPECT_EQ(d.Edit(ids::LevelToEdit)->text(), "255");
      EXPECT_EQ(d.Edit(ids::SettleEdit)->text(), "0");
      d.Type(ids::ChannelEdit, "4");
      d.Type(ids::LevelFromEdit, c.from);
      d.Type(ids::LevelToEdit, c.to);
      d.Type(ids::SettleEdit, c.settle);
      d.Click(ids::Ok);
    });
    if (!c.message) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_TRUE(script.Texts().empty());
      EXPECT_EQ(mapping.levelFrom, QString(c.from).trimmed().toInt());
      EXPECT_EQ(mapping.levelTo, QString(c.to).trimmed().toInt());
      EXPECT_EQ(mapping.settleMs, QString(c.settle).toInt());
      EXPECT_EQ(mapping.state, mapping.levelFrom == 0 ? TriggerState::Unseen : TriggerState::Armed);
    } else {
      EXPECT_EQ(result, QDialog::Rejected);
      EXPECT_EQ(script.Texts(), std::vector<QString>{c.message});
      // Nothing of the typed fields was kept.
      EXPECT_EQ(mapping.dmxChannel, -1);
      EXPECT_TRUE(HasDefaultTrigger(mapping));
    }
  }

  // Edit shows the mapping's own range.
  mapping = Mapping{};
  mapping.dmxChannel = 4;
  SetTrigger(mapping, 10, 20, 300);
  script.Clear();
  Run([&](const Dialog& d) {
    EXPECT_EQ(d.Edit(ids::LevelFromEdit)->text(), "10");
    EXPECT_EQ(d.Edit(ids::LevelToEdit)->text(), "20");
    EXPECT_EQ(d.Edit(ids::SettleEdit)->text(), "300");
  });
}

TEST_F(AddKeysTest, NamesLongerThanALineEditsDefaultLimitSurviveEditAndOk) {
  mapping.dmxChannel = 3;
  // A QLineEdit holds 32767 characters unless told otherwise. The title has 40003 and the class
  // 33000, so a field left at that default would cut both.
  mapping.appName = std::u16string(40000, u'T') + u"end";
  mapping.appClass = std::u16string(33000, u'c');
  const Mapping before = mapping;
  EXPECT_EQ(Run([&](const Dialog& d) { d.Click(ids::Ok); }), QDialog::Accepted);
  EXPECT_EQ(mapping.appName, before.appName);
  EXPECT_EQ(mapping.appClass, before.appClass);
}

TEST_F(AddKeysTest, BalanceWarnings) {
  const struct {
    std::vector<bool> releases;
    QString warning;
  } cases[] = {
      {{false, false, true}, "More press than release!"},
      {{false, true, true}, "More release than press!"},
      {{true, false}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    mapping = Mapping{};
    mapping.dmxChannel = 3;
    for (bool up : c.releases) {
      mapping.keys.push_back({0x41, up});
    }
    script.Clear();
    script.AnswerBox(QMessageBox::Ok);
    EXPECT_EQ(Run([](const Dialog& d) { d.Click(ids::Ok); }), QDialog::Accepted);
    if (c.warning.isEmpty()) {
      EXPECT_TRUE(script.boxes().empty());
    } else {
      ASSERT_EQ(script.boxes().size(), 1u);
      EXPECT_EQ(script.boxes()[0].text, c.warning);
      EXPECT_EQ(script.boxes()[0].title, "Warning!");
      EXPECT_TRUE(script.boxes()[0].hasCancel);
    }
  }
  // Cancel on the warning keeps the dialog open with channel, title and class stored.
  mapping.keys = {{0x41, false}};
  script.Clear();
  script.AnswerBox(QMessageBox::Cancel);
  bool stillOpen = false;
  EXPECT_EQ(Run([&](const Dialog& d) {
              d.Type(ids::ChannelEdit, "7");
              d.Type(ids::AppNameEdit, "T");
              d.Type(ids::AppClassEdit, "C");
              d.Click(ids::Ok);
              stillOpen = d.d->isVisible();
            }),
            QDialog::Rejected);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(mapping.dmxChannel, 7);
  EXPECT_EQ(mapping.appName, u"T");
  EXPECT_EQ(mapping.appClass, u"C");
}

TEST_F(AddKeysTest, TestButtonUsesTheFieldsAsTyped) {
  mapping.keys = {{0x20, false}};
  mapping.appName = u"Stored";
  desktop.AddWindow(u"", u"Typed");
  // Both fields empty: no lookup, keys go to whatever has the focus.
  Run([&](const Dialog& d) {
    d.Type(ids::AppNameEdit, "");
    d.Click(ids::KeysTest);
  });
  ASSERT_FALSE(desktop.Calls().empty());
  EXPECT_EQ(desktop.Calls()[0].kind, desktop::RecordingDesktop::Kind::Pause);
  EXPECT_EQ(desktop.Calls()[0].milliseconds, 50);
  EXPECT_EQ(desktop.KeyLog(), std::vector<std::string>{"+20"});
  // A title typed but not confirmed is the one looked up.
  desktop.ClearCalls();
  Run([&](const Dialog& d) {
    d.Type(ids::AppNameEdit, "Typed");
    d.Click(ids::KeysTest);
  });
  EXPECT_EQ(desktop.Calls()[0].title, u"Typed");
  EXPECT_EQ(desktop.KeyLog(), std::vector<std::string>{"+20"});
  EXPECT_EQ(mapping.appName, u"Stored");
  // A window that does not exist.
  desktop.ClearCalls();
  script.Clear();
  Run([&](const Dialog& d) {
    d.Type(ids::AppNameEdit, "Nowhere");
    d.Click(ids::KeysTest);
  });
  EXPECT_EQ(script.Texts(), std::vector<QString>{"Application not match."});
  EXPECT_TRUE(desktop.KeyLog().empty());
  // Found, but the focus never arrives: nothing is typed into whatever is in front.
  desktop.ClearCalls();
  script.Clear();
  desktop.refuseFocus = true;
  Run([&](const Dialog& d) {
    d.Type(ids::AppNameEdit, "Typed");
    d.Click(ids::KeysTest);
  });
  EXPECT_TRUE(desktop.KeyLog().empty());
  EXPECT_EQ(script.Texts(),
            std::vector<QString>{"The window was found but did not take the keyboard focus. No keys were sent."});
}

TEST(MappingCommands, InsertNewEditRemoveAndRemoveAll) {
  Rig rig;
  rig.Start();
  auto& table = rig.window->table();
  // Insert New + Cancel leaves everything as it was.
  rig.script.OnDialog([](QDialog* d) {
    EXPECT_TRUE(ById<QLineEdit>(d, ids::ChannelEdit)->text().isEmpty());
    EXPECT_EQ(d->windowTitle(), "Add Keys");
    Dialog{d}.Type(ids::ChannelEdit, "4");
    d->reject();
  });
  rig.window->OnInsertNew();
  EXPECT_EQ(table.size(), 0);
  EXPECT_TRUE(test::ListLines(*rig.window).isEmpty());

  // Insert New + OK adds a line; fill to 24 entries.
  for (int i = 0; i < MaxMappings; ++i) {
    rig.script.OnDialog([i](QDialog* d) {
      Dialog dialog{d};
      dialog.Type(ids::ChannelEdit, QString::number(i));
      dialog.Type(ids::KeyCodeEdit, "41");
      dialog.Click(ids::KeysPress);
      dialog.Click(ids::KeysRelease);
      dialog.Click(ids::Ok);
    });
    rig.window->OnInsertNew();
  }
  ASSERT_EQ(table.size(), MaxMappings);
  EXPECT_EQ(test::ListLines(*rig.window).last(), "Channel: 023, , 41 41 ");
  rig.window->OnInsertNew();  // full: a message, no dialog
  EXPECT_EQ(rig.script.Texts(), std::vector<QString>{"Maximum DMX channels are used."});

  // Edit of a fired mapping: the line is rebuilt as "Channel", armed stays 0.
  ASSERT_TRUE(rig.Frame({{5, 255}}));
  EXPECT_EQ(test::ListLines(*rig.window)[5].left(7), "CHANNEL");
  auto* list = ById<QListWidget>(rig.window.get(), ids::MappingList);
  list->setCurrentRow(5);
  rig.script.OnDialog([](QDialog* d) {
    Dialog dialog{d};
    EXPECT_EQ(dialog.Edit(ids::ChannelEdit)->text(), "5");
    EXPECT_EQ(dialog.Keys(), (QStringList{"Pressed:  41 Letter A", "Released: 41 Letter A"}));
    dialog.Type(ids::KeyCodeEdit, "42");
    dialog.Click(ids::KeysPress);  // kept although the dialog is cancelled
    d->reject();
  });
  const QPoint line5 = list->visualItemRect(list->item(5)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line5);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line5);
  EXPECT_EQ(test::ListLines(*rig.window)[5], "Channel: 005, , 41 41 42 ");
  EXPECT_EQ(table.at(5).state, TriggerState::Fired);

  // Remove with no selection does nothing; with one it removes that line.
  list->clearSelection();
  rig.window->OnRemove();
  EXPECT_EQ(table.size(), MaxMappings);
  list->setCurrentRow(2);
  rig.window->OnRemove();
  EXPECT_EQ(table.size(), MaxMappings - 1);
  EXPECT_EQ(table.at(2).dmxChannel, 3);
  rig.window->OnRemoveAll();
  EXPECT_EQ(table.size(), 0);
  EXPECT_TRUE(test::ListLines(*rig.window).isEmpty());
}

TEST(MappingCommands, ARecordUnderEditStaysLive) {
  Rig rig;
  rig.Start();
  rig.window->table().Add(test::MappingOn(6, {{0x41, false}}));
  ById<QListWidget>(rig.window.get(), ids::MappingList)->setCurrentRow(0);
  rig.script.OnDialog([&](QDialog* d) {
    Dialog dialog{d};
    dialog.Type(ids::KeyCodeEdit, "42");
    dialog.Click(ids::KeysPress);
    EXPECT_TRUE(rig.Frame({{6, 200}}));  // fires with the events as they stand now
    d->reject();
  });
  rig.window->OnEdit();
  EXPECT_EQ(rig.desktop.KeyLog(), (std::vector<std::string>{"+41", "+42"}));

  // A mapping under Insert New is not in the table and cannot fire.
  rig.desktop.ClearCalls();
  rig.window->OnRemoveAll();
  rig.script.OnDialog([&](QDialog* d) {
    Dialog dialog{d};
    dialog.Type(ids::ChannelEdit, "6");
    dialog.Type(ids::KeyCodeEdit, "43");
    dialog.Click(ids::KeysPress);
    EXPECT_TRUE(rig.Frame({{6, 0}}));
    EXPECT_TRUE(rig.Frame({{6, 200}}));
    d->reject();
  });
  rig.window->OnInsertNew();
  EXPECT_TRUE(rig.desktop.KeyLog().empty());
}

// Recorded keys are stored as the hex field would store them: Ctrl+C is
// Press 11, Press 43, Release 43, Release 11.
TEST_F(AddKeysTest, RecordModeAddsThePressedKeysWithTheirModifiers) {
  QStringList lines;
  Run([&](const Dialog& d) {
    d.Click(ids::KeysRecord);
    // Real key events into whatever has the focus in the dialog, Enter and
    // Escape included: none of them ends the dialog while recording.
    QWidget* focus = d.Edit(ids::AppNameEdit);
    QTest::keyPress(focus, Qt::Key_Control);
    QTest::keyPress(focus, Qt::Key_C, Qt::ControlModifier);
    QTest::keyRelease(focus, Qt::Key_C, Qt::ControlModifier);
    QTest::keyRelease(focus, Qt::Key_Control);
    QTest::keyClick(ById<QPushButton>(d.d, ids::Ok), Qt::Key_Return);
    QTest::keyClick(d.d, Qt::Key_Escape);
    QTest::keyClick(focus, Qt::Key_F5);
    EXPECT_TRUE(d.d->isVisible());
    EXPECT_TRUE(d.Edit(ids::AppNameEdit)->text().isEmpty());  // the keys reached no field
    d.Click(ids::KeysRecord);
    // Recording is off again: keys are typed as usual.
    QTest::keyClicks(d.Edit(ids::KeyCodeEdit), "20");
    lines = d.Keys();
  });
  EXPECT_EQ(lines.join('|').toStdString(),
            QStringList({"Pressed:  11 Ctrl", "Pressed:  43 Letter C", "Released: 43 Letter C", "Released: 11 Ctrl",
                         "Pressed:  D Enter", "Released: D Enter", "Pressed:  1B Esc", "Released: 1B Esc",
                         "Pressed:  74 F5", "Released: 74 F5"})
                .join('|')
                .toStdString());
  const std::vector<KeyEvent> recorded = {{0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}, {0x0D, false},
                                          {0x0D, true},  {0x1B, false}, {0x1B, true}, {0x74, false}, {0x74, true}};
  EXPECT_EQ(mapping.keys, recorded);
  EXPECT_FALSE(dialog.recording());
}

TEST_F(AddKeysTest, RecordingSkipsRepeatsAndLoneReleasesAndStopsWhenTheListIsFull) {
  QStringList lines;
  Run([&](const Dialog& d) {
    auto* recordButton = ById<QPushButton>(d.d, ids::KeysRecord);
    recordButton->setFocus();
    // Enter on the focused button starts the recording; the release of that
    // Enter is not half of a pair and is left out.
    QTest::keyPress(recordButton, Qt::Key_Return);
    ASSERT_TRUE(dialog.recording());
    QTest::keyRelease(recordButton, Qt::Key_Return);
    // A held key repeats: one press, one release.
    QTest::keyPress(recordButton, Qt::Key_Right);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), /*autorep=*/true);
    QApplication::sendEvent(recordButton, &repeat);
    QTest::keyRelease(recordButton, Qt::Key_Right);
    // Shifted characters and the keypad give their keys' codes.
    QTest::keyClick(recordButton, Qt::Key_Exclam, Qt::ShiftModifier);
    QTest::keyClick(recordButton, Qt::Key_7, Qt::KeypadModifier);
    lines = d.Keys();
    // Filling the list ends the recording with the usual message.
    script.Clear();
    for (int k = 0; k < 10; ++k) QTest::keyClick(recordButton, Qt::Key_A);
    EXPECT_EQ(d.Keys().size(), MaxKeys);
    EXPECT_FALSE(dialog.recording());
    EXPECT_FALSE(recordButton->isChecked());
  });
  EXPECT_EQ(lines.join('|').toStdString(),
            QStringList({"Pressed:  27 Right arrow", "Released: 27 Right arrow", "Pressed:  10 Shift",
                         "Pressed:  31 Digit 1", "Released: 31 Digit 1", "Released: 10 Shift",
                         "Pressed:  67 Numeric keypad 7", "Released: 67 Numeric keypad 7"})
                .join('|')
                .toStdString());
  EXPECT_EQ(script.Texts(), std::vector<QString>{"Maximum keys is used."});
  EXPECT_EQ(mapping.keys.size(), std::size_t{MaxKeys});
}

// A key without a virtual-key code (a letter of another layout, F25) adds
// nothing, and the dialog says so under the list until a key is recorded.
TEST_F(AddKeysTest, RecordingSaysWhichKeyHasNoCode) {
  Run([&](const Dialog& d) {
    d.Click(ids::KeysRecord);
    EXPECT_TRUE(dialog.recordNote().isEmpty());
    QWidget* focus = d.Edit(ids::AppNameEdit);
    QTest::keyClick(focus, Qt::Key_F25);
    EXPECT_TRUE(d.Keys().isEmpty());
    EXPECT_EQ(dialog.recordNote(), "Not recorded: F25 has no virtual-key code.");
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("recordNote"))->isVisible());
    QKeyEvent eacute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(focus, &eacute);
    EXPECT_TRUE(dialog.recordNote().startsWith("Not recorded: ")) << dialog.recordNote().toStdString();
    EXPECT_TRUE(dialog.recordNote().contains(QChar(0xC9), Qt::CaseInsensitive)) << dialog.recordNote().toStdString();
    QTest::keyClick(focus, Qt::Key_B);
    EXPECT_EQ(d.Keys(), (QStringList{"Pressed:  42 Letter B", "Released: 42 Letter B"}));
    EXPECT_TRUE(dialog.recordNote().isEmpty());
    QTest::keyClick(focus, Qt::Key_F25);
    d.Click(ids::KeysRecord);
    EXPECT_TRUE(dialog.recordNote().isEmpty());
  });
  EXPECT_EQ(mapping.keys.size(), 2u);
}

TEST(QtVirtualKeys, KeysMapToTheCodesOfTheHexField) {
  // The keypad modifier picks between two codes for one Qt key: 0 is 30 or 60, and the asterisk is
  // 38 or 6A. A shifted character gives the code of the key it sits on, so the shifted asterisk
  // has the code of the digit 8. A result of 0 means no code.
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    int code;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, 0x41},          {Qt::Key_Z, Qt::ShiftModifier, 0x5A},
      {Qt::Key_0, Qt::NoModifier, 0x30},          {Qt::Key_0, Qt::KeypadModifier, 0x60},
      {Qt::Key_F1, Qt::NoModifier, 0x70},         {Qt::Key_F24, Qt::NoModifier, 0x87},
      {Qt::Key_Return, Qt::NoModifier, 0x0D},     {Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
      {Qt::Key_Shift, Qt::ShiftModifier, 0x10},   {Qt::Key_Alt, Qt::AltModifier, 0x12},
      {Qt::Key_Space, Qt::NoModifier, 0x20},      {Qt::Key_PageDown, Qt::NoModifier, 0x22},
      {Qt::Key_Backtab, Qt::ShiftModifier, 0x09}, {Qt::Key_Asterisk, Qt::ShiftModifier, 0x38},
      {Qt::Key_Asterisk, Qt::KeypadModifier, 0x6A}, {Qt::Key_Question, Qt::ShiftModifier, 0xBF},
      {Qt::Key_MediaTogglePlayPause, Qt::NoModifier, 0xB3}, {Qt::Key_unknown, Qt::NoModifier, 0},
      {Qt::Key_Eacute, Qt::NoModifier, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::VirtualKeyForQtKey(c.key, c.modifiers), c.code) << std::hex << c.key;
  }
}

// The picker lists what the desktop lists, without Kelvaro's own windows, and
// fills the class alone unless its box is ticked: a title changes while a
// program runs, and a class-only target still finds the window then.
TEST_F(AddKeysTest, PickWindowFillsTheClassAndTheTitleOnlyWhenTicked) {
  desktop.AddWindow(u"libreoffice", u"Show.odp - LibreOffice Impress");
  desktop.AddWindow(u"mpv", u"clip.mp4 - mpv");
  QStringList listed;
  QString title, className, ticked;
  Run([&](const Dialog& d) {
    d.Type(ids::AppNameEdit, "typed before");
    script.OnDialog([&](QDialog* picker) {
      auto* list = ById<QTreeWidget>(picker, ids::WindowPickerList);
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        listed << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1);
      }
      list->setCurrentItem(list->topLevelItem(1));
      EXPECT_FALSE(ById<QCheckBox>(picker, ids::WindowPickerAlsoTitle)->isChecked());
      picker->accept();
    });
    d.Click(ids::KeysPickWindow);
    title = d.Edit(ids::AppNameEdit)->text();
    className = d.Edit(ids::AppClassEdit)->text();
    // Ticked, the title comes too.
    script.OnDialog([](QDialog* picker) {
      ById<QTreeWidget>(picker, ids::WindowPickerList)->setCurrentItem(
          ById<QTreeWidget>(picker, ids::WindowPickerList)->topLevelItem(1));
      ById<QCheckBox>(picker, ids::WindowPickerAlsoTitle)->click();
      picker->accept();
    });
    d.Click(ids::KeysPickWindow);
    ticked = d.Edit(ids::AppNameEdit)->text();
    EXPECT_EQ(d.Edit(ids::AppClassEdit)->text(), "mpv");
    // Cancel in the picker leaves the fields as they are.
    script.OnDialog([](QDialog* picker) { picker->reject(); });
    d.Click(ids::KeysPickWindow);
    EXPECT_EQ(d.Edit(ids::AppNameEdit)->text(), ticked);
  });
  EXPECT_EQ(listed, (QStringList{"Show.odp - LibreOffice Impress | libreoffice", "clip.mp4 - mpv | mpv"}));
  EXPECT_EQ(title, "");
  EXPECT_EQ(className, "mpv");
  EXPECT_EQ(ticked, "clip.mp4 - mpv");
  // The picked class finds the window, as Test and a firing look it up, also
  // once its title has changed.
  desktop.RemoveWindow(2);
  const desktop::WindowId renamed = desktop.AddWindow(u"mpv", u"next.mp4 - mpv");
  EXPECT_EQ(desktop.FindTopLevel(className.toStdU16String(), title.toStdU16String()), renamed);
}

// A window without a class can only be found by its title: the box is ticked
// for it and cannot be unticked; the user's own choice comes back with the
// next window. A class other windows share is said, since they would match too.
TEST(WindowPicker, TheBoxFollowsTheWindowUnderTheCursor) {
  ui::WindowPickerDialog picker({{1, u"a - XTerm", u"XTerm", false, {}}, {2, u"Slides", u"", false, {}},
                                 {3, u"b - XTerm", u"XTerm", false, {}}, {4, u"clip - mpv", u"mpv", false, {}}},
                                nullptr);
  auto* list = ById<QTreeWidget>(&picker, ids::WindowPickerList);
  auto* box = ById<QCheckBox>(&picker, ids::WindowPickerAlsoTitle);
  auto* note = ById<QLabel>(&picker, ids::WindowPickerNote);
  EXPECT_EQ(note->text(),
            "1 other open window has the class \"XTerm\": tick the box to send the keys to this one only.");
  list->setCurrentItem(list->topLevelItem(3));
  EXPECT_EQ(note->text(), "");
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_TRUE(box->isChecked());
  EXPECT_FALSE(box->isEnabled());
  EXPECT_EQ(note->text(), "This window has no class: it is found by its title.");
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(box->isEnabled());
  box->click();
  list->setCurrentItem(list->topLevelItem(1));
  list->setCurrentItem(list->topLevelItem(3));
  EXPECT_TRUE(box->isChecked());  // the user's tick, kept
  box->click();

  list->setCurrentItem(list->topLevelItem(1));
  picker.accept();
  ASSERT_TRUE(picker.target());
  EXPECT_EQ(picker.target()->title, u"Slides");
  EXPECT_EQ(picker.target()->className, u"");
}

// Under the class field: which open windows the fields match now, as a
// lookup would (whole title, whole class, either may be empty), Kelvaro's own
// left out; asked of the desktop once per burst of edits.
TEST_F(AddKeysTest, SaysWhichOpenWindowsTheFieldsMatchNow) {
  desktop.AddWindow(u"libreoffice", u"Show.odp - LibreOffice Impress");
  desktop.AddWindow(u"mpv", u"clip.mp4 - mpv");
  desktop.AddWindow(u"mpv", u"other.mp4 - mpv");
  desktop.own.insert(desktop.AddWindow(u"kelvaro", u"Kelvaro"));
  desktop.AddWindow(u"", u"Notes");
  for (const char16_t* title : {u"1", u"2", u"", u"4"}) desktop.AddWindow(u"XTerm", title);
  const struct {
    const char* title;
    const char* className;
    QString said;
  } cases[] = {
      {"", "mpv", R"(2 windows match now: "clip.mp4 - mpv", "other.mp4 - mpv")"},
      {"clip.mp4 - mpv", "mpv", R"(1 window matches now: "clip.mp4 - mpv")"},
      {"clip.mp4 - mpv", "", R"(1 window matches now: "clip.mp4 - mpv")"},
      {"Notes", "", R"(1 window matches now: "Notes")"},
      {"clip.mp4", "mpv", "No open window matches now."},       // no part of a title
      {"clip.mp4 - mpv", "libreoffice", "No open window matches now."},  // both must match
      {"", "MPV", "No open window matches now."},               // case counts
      {"", "kelvaro", "No open window matches now."},           // never Kelvaro's own
      {"", "XTerm", R"(4 windows match now: "1", "2", (untitled) and 1 more)"},
      {"", "", "No title and no class: the keys go to whatever window has the focus."},
  };
  Run([&](const Dialog& d) {
    auto* said = ById<QLabel>(d.d, ids::AppMatchNote);
    ASSERT_NE(said, nullptr);
    ASSERT_TRUE(test::WaitFor([&] { return !dialog.matchesPending(); }));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.title + std::string(" | ") + c.className);
      const int before = desktop.listCalls;
      d.Type(ids::AppNameEdit, c.title);
      d.Type(ids::AppClassEdit, c.className);
      EXPECT_EQ(desktop.listCalls, before);  // not while typing
      ASSERT_TRUE(test::WaitFor([&] { return !dialog.matchesPending(); }));
      EXPECT_EQ(said->text(), c.said);
      // One question for the whole burst; none when nothing is to be matched.
      EXPECT_EQ(desktop.listCalls - before, c.title[0] || c.className[0] ? 1 : 0);
    }
    // The tip names every window.
    d.Type(ids::AppClassEdit, "XTerm");
    ASSERT_TRUE(test::WaitFor([&] { return !dialog.matchesPending(); }));
    EXPECT_EQ(said->toolTip(), "\"1\"\n\"2\"\n(untitled)\n\"4\"");
    // A desktop that lists nothing (not even this dialog) says so, rather than "no match".
    for (const desktop::WindowInfo& w : desktop.ListWindows()) desktop.RemoveWindow(w.id);
    d.Type(ids::AppClassEdit, "mpv");
    ASSERT_TRUE(test::WaitFor([&] { return !dialog.matchesPending(); }));
    EXPECT_EQ(said->text(),
              "The recording desktop lists no windows: the title and class are looked up when a cue fires.");
  });
}

TEST_F(AddKeysTest, PickWindowSaysSoWhenThereIsNothingToPick) {
  Run([&](const Dialog& d) { d.Click(ids::KeysPickWindow); });
  ASSERT_EQ(script.boxes().size(), 1u);
  EXPECT_TRUE(script.boxes()[0].text.contains("recording desktop lists no windows"));
}

TEST(WindowPicker, LeavesOutKelvarosOwnAndNamelessWindows) {
  ui::WindowPickerDialog picker({{1, u"Kelvaro", u"kelvaro", true, {}}, {2, u"", u"", false, {}},
                                 {3, u"", u"mpv", false, {}}, {4, u"Slides", u"", false, {}}},
                                nullptr);
  ASSERT_EQ(picker.shown().size(), 2u);
  EXPECT_EQ(picker.shown()[0].id, 3u);
  EXPECT_EQ(picker.shown()[1].id, 4u);
}

}  // namespace
}  // namespace kelvaro
