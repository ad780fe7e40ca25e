// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the autostart entry, without touching any file.
#include "tools/autostart_entry.h"

#include <gtest/gtest.h>

namespace kelvaro::tools {
namespace {

// Feeds plain strings and AutostartEntry fields to the functions that build a desktop entry and
// compares the text or path they return. The path of a value runs from quoting a single Exec
// argument, through the check that refuses paths that are not UTF-8, to the full entry and the
// folder it belongs in. The tests share no state, and the inputs are literals, so neither the
// environment nor existing files matter.
TEST(AutostartEntry, ExecArgumentsAreQuotedAndEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/kelvaro", R"("/usr/bin/kelvaro")"},
      {"my show.keys", R"("my show.keys")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"it's", R"("it's")"},
      {"$HOME `id`", R"("\$HOME \`id\`")"},
      {R"(a\b)", R"("a\\b")"},
      {"100% %f", R"("100%% %%f")"},
      {"", R"("")"},
  };
  for (const auto& [argument, quoted] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(QuoteExecArgument(argument), quoted);
  }
}

// Each refused row spoils one of the three path fields and keeps the others valid, so a check that
// skips a field fails here. Byte E9 would have to open a three-byte sequence in UTF-8, which the
// space or letter after it breaks. C0 AF spells a slash in one byte too many, and ED A0 80 is the
// surrogate U+D800; strict UTF-8 forbids both.
TEST(AutostartEntry, OnlyUtf8PathsMakeAnEntry) {
  const struct {
    const char* what;
    std::string project, program, folder;
    bool refused;
  } cases[] = {
      {"UTF-8 names", "/home/show/Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xad.keys", "/usr/bin/kelvaro", "/usr/share/kelvaro",
       false},
      {"Latin-1 project name", "/home/show/Caf\xe9 show.keys", "/usr/bin/kelvaro", "", true},
      {"Latin-1 program folder", "/home/show/a.keys", "/opt/k\xe9lvaro/bin/kelvaro", "", true},
      {"Latin-1 help folder", "/home/show/a.keys", "/usr/bin/kelvaro", "/opt/k\xe9/share", true},
      {"cut-off sequence at the end", "/home/show/a\xc3", "kelvaro", "", true},
      {"overlong slash", "/home/show/a\xc0\xaf.keys", "kelvaro", "", true},
      {"surrogate", "/home/show/\xed\xa0\x80.keys", "kelvaro", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AutostartEntry entry;
    entry.project = c.project;
    entry.program = c.program;
    entry.workingFolder = c.folder;
    const std::string problem = AutostartEntryProblem(entry);
    // An empty problem text means that the entry is accepted.
    EXPECT_EQ(!problem.empty(), c.refused) << problem;
    if (c.refused) {
      EXPECT_NE(problem.find("not UTF-8"), std::string::npos) << problem;
    }
  }
}

// The whole text is compared, so the order of the lines counts too. A quote in the project name
// becomes \" inside the quoted argument and then \\" in the string value. The "--" in front of the
// project keeps a name that begins with a dash from being taken for an option.
TEST(AutostartEntry, TextCarriesProgramOptionsAndProjectAfterTheEndOfOptions) {
  AutostartEntry entry;
  entry.program = "/usr/bin/kelvaro";
  entry.options = {"--input=ola:2", "--device=/dev/ttyUSB1"};
  entry.project = R"(/home/show/a\b "x".keys)";
  entry.workingFolder = "/usr/share/kelvaro";
  // The backslash is escaped twice: once inside the quotes, once for the string value.
  EXPECT_EQ(AutostartEntryText(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kelvaro\n"
            "Comment=Starts Kelvaro with a show project at login\n"
            R"(Exec="/usr/bin/kelvaro" "--input=ola:2" "--device=/dev/ttyUSB1" "--" "/home/show/a\\\\b \\"x\\".keys")"
            "\n"
            "Path=/usr/share/kelvaro\n"
            "Icon=kelvaro\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// A raw line break would end the Exec line and leave the rest of the path as a line of its own.
// Line break and tab must therefore come out as a backslash and a letter, which is how the raw
// string below spells them.
TEST(AutostartEntry, LineBreaksInAPathStayInsideTheExecValue) {
  AutostartEntry entry;
  entry.program = "kelvaro";
  entry.project = "/shows/two\nlines\t.keys";
  const std::string text = AutostartEntryText(entry);
  EXPECT_NE(text.find(R"(Exec="kelvaro" "--" "/shows/two\nlines\t.keys")" "\n"), std::string::npos) << text;
  // The working folder was left empty, and then the Path line is left out altogether.
  EXPECT_EQ(text.find("Path="), std::string::npos);
}

// Null, empty and relative values of the first argument all fall back to .config under the home
// folder. With neither value given the result is an empty path, which a caller has to tell from a
// real folder.
TEST(AutostartEntry, FolderFollowsXdgConfigHomeWhenAbsoluteElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart"},
      {nullptr, "/home/u", "/home/u/.config/autostart"},
      {"", "/home/u", "/home/u/.config/autostart"},
      {"relative", "/home/u", "/home/u/.config/autostart"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(AutostartFolder(c.xdg, c.home), std::filesystem::path(c.folder));
  }
}

}  // namespace
}  // namespace kelvaro::tools
