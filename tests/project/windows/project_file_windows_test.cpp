// SPDX-License-Identifier: GPL-3.0-or-later
// The project file layer on Windows: names in any script, LockFileEx against
// another opener, and a failed save that leaves the previous file as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "project/ansi_code_page.h"
#include "project/project_file.h"
#include "project_test_support.h"

namespace kelvaro::project {
namespace {

namespace fs = std::filesystem;

// A table of one mapping with the given title.
struct OneMapping {
  explicit OneMapping(const std::u16string& title) {
    auto record = std::make_unique<Mapping>();
    record->appName = title;
    record->dmxChannel = 3;
    record->keys = {{0x41, false}};
    table.Add(std::move(record));
  }
  MappingTable table;
};

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Holds LockFileEx on a file through a handle of its own, as another running
// copy of the program would.
class OtherOpener {
 public:
  OtherOpener(const fs::path& path, bool exclusive) {
    file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    locked_ = file_ != INVALID_HANDLE_VALUE &&
              LockFileEx(file_, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0, MAXDWORD,
                         MAXDWORD, &whole);
  }
  ~OtherOpener() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool locked() const { return locked_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
};

TEST(ProjectFileWindows, SavesAndLoadsUnderANameInAnyScript) {
  testing::ScratchFolder dir;
  const fs::path path = dir.path() / L"\u0428\u043e\u0443 \u821e\u53f0 \u00e9t\u00e9.keys";
  ASSERT_TRUE(SaveProject(path, OneMapping(u"Pr\u00e4sentation").table, 48).ok());
  MappingTable loaded;
  const ProjectResult result = LoadProject(path, loaded);
  ASSERT_TRUE(result.ok()) << std::string(result.text.begin(), result.text.end());
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_EQ(loaded.at(0).appName, u"Pr\u00e4sentation");
  EXPECT_EQ(result.channelCount, 48);
  // Nothing but the project is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ProjectFileWindows, ASecondSaveReplacesTheFileAndAFailedOneKeepsIt) {
  testing::ScratchFolder dir;
  const fs::path path = dir.path() / "show.keys";
  ASSERT_TRUE(SaveProject(path, OneMapping(u"First").table, 24).ok());
  ASSERT_TRUE(SaveProject(path, OneMapping(u"Second").table, 24).ok());
  const std::string second = Bytes(path);
  MappingTable loaded;
  ASSERT_TRUE(LoadProject(path, loaded).ok());
  EXPECT_EQ(loaded.at(0).appName, u"Second");

  // A sink that fails after a few bytes, as a full disk would.
  struct Failing : ByteSink {
    explicit Failing(ByteSink& file) : file(file) {}
    int Write(std::span<const std::uint8_t> bytes) override {
      if (written + bytes.size() > 8) return ENOSPC;
      written += bytes.size();
      return file.Write(bytes);
    }
    ByteSink& file;
    std::size_t written = 0;
  };
  SaveOptions failing;
  failing.interpose = [](ByteSink& file) { return std::make_unique<Failing>(file); };
  const ProjectResult result = SaveProject(path, OneMapping(u"Third").table, 24, failing);
  EXPECT_EQ(result.status, ProjectStatus::WriteError);
  EXPECT_NE(result.text.find(u"show.keys"), std::u16string::npos);
  EXPECT_EQ(Bytes(path), second);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
}

TEST(ProjectFileWindows, AFileAnotherOpenerHoldsIsInUse) {
  testing::ScratchFolder dir;
  const fs::path path = dir.path() / "show.keys";
  ASSERT_TRUE(SaveProject(path, OneMapping(u"Slides").table, 24).ok());
  const std::string before = Bytes(path);
  {
    OtherOpener saving(path, true);  // the other copy is saving
    ASSERT_TRUE(saving.locked());
    MappingTable loaded;
    EXPECT_EQ(LoadProject(path, loaded).status, ProjectStatus::FileMissing);
    EXPECT_EQ(SaveProject(path, OneMapping(u"Other").table, 24).status, ProjectStatus::SaveError);
  }
  {
    OtherOpener loading(path, false);  // the other copy is reading it
    ASSERT_TRUE(loading.locked());
    MappingTable loaded;
    EXPECT_TRUE(LoadProject(path, loaded).ok());  // two readers at once
    EXPECT_EQ(SaveProject(path, OneMapping(u"Other").table, 24).status, ProjectStatus::SaveError);
  }
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ProjectFileWindows, MissingFilesAndFoldersAreRefused) {
  testing::ScratchFolder dir;
  MappingTable loaded;
  EXPECT_EQ(LoadProject(dir.path() / "none.keys", loaded).status, ProjectStatus::FileMissing);
  EXPECT_EQ(LoadProject(dir.path(), loaded).status, ProjectStatus::FileMissing);
  EXPECT_EQ(SaveProject(dir.path() / "no-folder" / "show.keys", OneMapping(u"x").table, 24).status, ProjectStatus::SaveError);
}

TEST(AnsiCodePageWindows, TheSystemsAnsiCodePageIsRead) {
  const AnsiCodePage page = AnsiCodePage::ForCurrentLocale();
  const unsigned ansi = GetACP();
  CPINFO info{};
  ASSERT_TRUE(GetCPInfo(ansi, &info));
  if (info.MaxCharSize == 1) {
    EXPECT_EQ(page.name(), "CP" + std::to_string(ansi));
  } else {
    EXPECT_EQ(page.name(), "WINDOWS-1252");  // UTF-8 or a double-byte page
  }
  // Each byte as the system converts it.
  for (int b = 0xA0; b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out = 0;
    if (MultiByteToWideChar(info.MaxCharSize == 1 ? ansi : 1252, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) == 1) {
      EXPECT_EQ(page.Decode(static_cast<std::uint8_t>(b)), static_cast<char16_t>(out)) << b;
    }
  }
}

}  // namespace
}  // namespace kelvaro::project
