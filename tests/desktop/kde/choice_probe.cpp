// SPDX-License-Identifier: GPL-3.0-or-later
// Chooses its desktop as Kelvaro does at start-up, prints the outcome (with the
// start-up box's text), then
// plays a cue ("q") into the window titled argv[1] through the chosen desktop.
// kde_desktop_tests runs it where no desktop entry names it (KWin keeps its
// globals from it: nothing must arrive); kde_desktop_entry_test runs it named
// in Kelvaro's own desktop entry (KWin must offer them: the kde desktop).
#include <cstdio>

#include "common/text_utf.h"
#include "desktop/desktop_choice.h"
#include "ui/status_texts.h"

int main(int argc, char** argv) {
  using namespace kelvaro::desktop;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TITLE\n", argv[0]);
    return 2;
  }
  DesktopChoice choice = ChooseDesktop("auto", DesktopEnvironment::FromProcess());
  const QString warning = kelvaro::status::DesktopWarningText(choice.warning, choice.warningReason);
  std::printf("desktop: %s\nwarning: %s\n", choice.desktop->Name().c_str(), warning.toUtf8().constData());
  for (const std::string& note : choice.notes) std::printf("note: %s\n", note.c_str());
  const WindowId window = choice.desktop->FindTopLevel(u"", kelvaro::common::Utf8ToU16(argv[1]));
  std::printf("found: %s\n", window == NoWindow ? "no" : "yes");
  if (window != NoWindow) {
    choice.desktop->Raise(window);
    choice.desktop->Focus(window);
    choice.desktop->SendKey(0x51, false);
    choice.desktop->SendKey(0x51, true);
  }
  std::fflush(stdout);
  return 0;
}
