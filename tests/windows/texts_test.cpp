// SPDX-License-Identifier: GPL-3.0-or-later
// What a Windows user reads (under Wine in scripts/test.sh): the first-start
// box when no interface is found, the help page's boxes and kelvaro.exe
// --help speak of Windows (Device Manager, the COM port, FTDI's driver) and
// name no Linux command, package or path.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "ui/options.h"
#include "ui/status_texts.h"

namespace kelvaro {
namespace {

// Words that only make sense on Linux.
const char* const kLinuxWords[] = {"sudo", "dialout", "$USER", "adduser", "apt-get", "apt install", "Debian", "olad", "OLA ", "xdg",
                                   "/usr", "/dev/", "tty", "X11", "systemctl", "log out", "Linux", "package"};

void ExpectWindowsWords(const QString& text) {
  SCOPED_TRACE(text.toStdString());
  EXPECT_FALSE(text.isEmpty());
  for (const char* word : kLinuxWords) EXPECT_FALSE(text.contains(QLatin1String(word))) << word;
}

TEST(WindowsTexts, TheFirstStartBoxWithoutAnInterfaceSpeaksOfWindows) {
  const InputChoice usb = InputChoice::Usb();
  for (const OpenResult& result : {OpenResult::Failed(OpenReason::NoInterface), OpenResult::Failed(OpenReason::SetupRefused)}) {
    const QStringList boxes = status::OpenMessages(usb, result);
    ASSERT_EQ(boxes.size(), 1);
    ExpectWindowsWords(boxes.front());
    const QString next = status::OpenNextSteps(usb, result);
    ExpectWindowsWords(next);
    for (const char* windows : {"Device Manager", "Ports (COM & LPT)", "FTDI", "--device=COMn", "Demo chase"}) {
      EXPECT_TRUE(next.contains(QLatin1String(windows))) << windows;
    }
  }
}

TEST(WindowsTexts, TheHelpPageBoxesNameTheFileAndWindowsWays) {
  const QString page = QStringLiteral("C:\\Users\\show\\AppData\\Local\\Programs\\Kelvaro\\virtual_keys.htm");
  for (const QString& text : {status::HelpPageMissing(page), status::NoBrowserForHelp(page)}) {
    ExpectWindowsWords(text);
    EXPECT_TRUE(text.contains(page));
  }
  EXPECT_TRUE(status::HelpPageMissing(page).contains(QLatin1String("Start-menu")));
}

// A second start: how to end a copy that does not answer, on Windows.
TEST(WindowsTexts, TheSecondStartBoxNamesTaskManager) {
  for (const qint64 pid : {qint64{4242}, qint64{0}}) {
    const QString text = status::OtherCopyNotAnswering(status::SourceName(InputChoice::Usb()), pid);
    ExpectWindowsWords(text);
    EXPECT_TRUE(text.contains(QLatin1String("Task Manager"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("kill"))) << text.toStdString();
    if (pid != 0) {
      EXPECT_TRUE(text.contains(QLatin1String("4242"))) << text.toStdString();
    }
  }
  // The running window's note and the refused switch name nothing of Linux either.
  ExpectWindowsWords(status::SecondStartHere(status::SourceName(InputChoice::Usb()), QStringLiteral("Show.keys")));
  ExpectWindowsWords(status::SecondStartHere(status::SourceName(InputChoice::Usb()), QString()));
  ExpectWindowsWords(status::InputReadByAnotherCopy(4242));
}

TEST(WindowsTexts, TheCommandLineHelpOffersWhatWindowsHas) {
  const QString usage = QString::fromStdString(ui::Usage("kelvaro.exe"));
  ExpectWindowsWords(usage);
  EXPECT_TRUE(usage.contains(QLatin1String("--device=COMn")));
  EXPECT_FALSE(usage.contains(QLatin1String("--desktop")));
}

}  // namespace
}  // namespace kelvaro
