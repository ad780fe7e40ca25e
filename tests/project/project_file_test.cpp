// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/project_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "project_test_support.h"

namespace kelvaro::project {
namespace {

using testing::AddWorkedExample;
using testing::Bytes;
using testing::LocaleGuard;
using testing::MakeMapping;
using testing::ReadAll;
using testing::ScratchFolder;
using testing::WriteAll;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// Exercises saving and loading of projects on a real file system, while the byte layout itself is
// checked against the in-memory writer. Each test works in its own ScratchFolder and judges a save
// by three things: the result returned, the bytes now at the path, and the names left in the
// folder. Failures are brought about from outside, by a second open file holding a lock, or
// through the options, which can wrap the output sink or replace the lock call. Refused and failed
// saves must leave the earlier file byte for byte as it was.
const std::filesystem::path Fixtures = KELVARO_PROJECT_FIXTURES;

// Gives the bytes a saved file is expected to hold, by running the same writer over a memory sink.
// A mismatch with the file on disk therefore points at the file handling rather than at the
// format. EXPECT is used because ASSERT needs a function returning void.
Bytes InMemory(const MappingTable& table, std::int32_t channelCount) {
  MemorySink sink;
  EXPECT_EQ(WriteProject(sink, table, channelCount), 0);
  return sink.bytes();
}

// A table big enough that a save needs several buffer flushes.
void FillLargeTable(MappingTable& table) {
  // The names alone take 6 * 1000 * 2 = 12000 bytes in UTF-16. Each mapping has its own letter,
  // channel and key code, so swapped or repeated records would show up in a comparison.
  for (int i = 0; i < 6; ++i) {
    table.Add(MakeMapping(i, std::u16string(1000, static_cast<char16_t>(u'A' + i)), u"Cls",
                          {{0x10 + i, false}, {0x10 + i, true}}));
  }
}

// Holds flock(LOCK_EX), or LOCK_SH, on a file through an open file of its own,
// as another running copy of the program would.
class OtherProcessLock {
 public:
  // flock ties a lock to the open file description and not to the process, so this separate open
  // conflicts with the one made by the code under test even though both run in one process.
  explicit OtherProcessLock(const std::filesystem::path& path, int operation = LOCK_EX)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test. Check
    // locked() before relying on the object, since a failed open also ends up here as false.
    locked_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  ~OtherProcessLock() {
    // Closing the one descriptor of this open file also releases its lock, so the end of the
    // object's scope is the moment of unlocking.
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// Passes the first `allowed` bytes on to the file, then fails as a full disk does.
class FullDiskSink final : public ByteSink {
 public:
  FullDiskSink(ByteSink& file, std::size_t allowed) : file_(file), allowed_(allowed) {}
  // With 10 bytes allowed, a write of 28 passes 10 on and returns ENOSPC, and the next non-empty
  // write passes nothing and fails as well. A write that exactly uses up the allowance still
  // succeeds. An error from the file itself is returned ahead of the simulated one.
  int Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t passed = std::min(bytes.size(), allowed_);
    if (passed > 0) {
      if (const int error = file_.Write(bytes.first(passed)); error != 0) return error;
      allowed_ -= passed;
    }
    return passed == bytes.size() ? 0 : ENOSPC;
  }

 private:
  ByteSink& file_;
  std::size_t allowed_;
};

SaveOptions DiskFullAfter(std::size_t allowed) {
  SaveOptions options;
  // The allowance is captured by value because the function outlives this call. The sink made here
  // keeps a reference to the file sink, which must outlive it.
  options.interpose = [allowed](ByteSink& file) -> std::unique_ptr<ByteSink> {
    return std::make_unique<FullDiskSink>(file, allowed);
  };
  return options;
}

TEST(ProjectFile, SavesAndLoadsBackTheSameProject) {
  ScratchFolder folder;
  const auto path = folder / "show.keys";
  MappingTable table;
  FillLargeTable(table);
  ASSERT_TRUE(SaveProject(path, table, 300).ok());
  EXPECT_EQ(ReadAll(path), InMemory(table, 300));
  EXPECT_THAT(folder.Names(), ElementsAre("show.keys"));  // no temporary left behind

  MappingTable loaded;
  const ProjectResult result = LoadProject(path, loaded);
  ASSERT_TRUE(result.ok()) << U16ToUtf8(result.text);
  ASSERT_EQ(loaded.size(), table.size());
  for (int i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(testing::SameMapping(loaded.at(i), table.at(i))) << i;
  }
  EXPECT_THAT(result.channelCount, Optional(300));
}

// The old file has mode 0640, which the umask of 022 would not produce for a new file, so finding
// 0640 afterwards shows that the mode was carried over. The new file gets 0666 with the bits of
// 022 removed, which is 0644.
TEST(ProjectFile, ReplacingAFileKeepsItsPermissionsAndANewFileFollowsTheUmask) {
  ScratchFolder folder;
  const auto existing = folder / "existing.keys";
  const auto fresh = folder / "fresh.keys";
  WriteAll(existing, {1, 2, 3});
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  // The umask belongs to the whole process. The outcomes are kept in two flags and asserted after
  // it is restored, because a failing ASSERT returns at once and would leave later tests with the
  // changed mask.
  const mode_t previousUmask = ::umask(022);
  MappingTable table;
  AddWorkedExample(table);
  const bool savedExisting = SaveProject(existing, table, 24).ok();
  const bool savedFresh = SaveProject(fresh, table, 24).ok();
  ::umask(previousUmask);
  ASSERT_TRUE(savedExisting && savedFresh);

  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // 58 bytes is the size of the one-mapping example, so the three old bytes have really been
  // replaced.
  EXPECT_EQ(st.st_size, 58);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Renaming a new file over the link would turn the link into a regular file and leave the real one
// at its old three bytes. An empty table gives 28 bytes: five header words, the record count and
// the channel count, at four bytes each.
TEST(ProjectFile, SavingThroughASymbolicLinkWritesTheFileItNames) {
  ScratchFolder folder;
  const auto real = folder / "real.keys";
  const auto link = folder / "link.keys";
  WriteAll(real, {1, 2, 3});
  std::filesystem::create_symlink(real, link);
  MappingTable table;
  ASSERT_TRUE(SaveProject(link, table, 24).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadAll(real).size(), 28u);
}

TEST(ProjectFile, AFailingWriteLeavesThePreviousFileIntact) {
  // The limits put the failure at the very first byte, inside the 20-byte header, right after one
  // full buffer, and a few bytes into the next one.
  for (std::size_t allowed : {std::size_t{0}, std::size_t{10}, IoBufferSize, IoBufferSize + 7}) {
    SCOPED_TRACE(allowed);
    ScratchFolder folder;
    const auto path = folder / "show.keys";
    MappingTable previous;
    AddWorkedExample(previous);
    ASSERT_TRUE(SaveProject(path, previous, 24).ok());
    const Bytes before = ReadAll(path);

    MappingTable table;
    FillLargeTable(table);
    const ProjectResult result = SaveProject(path, table, 100, DiskFullAfter(allowed));
    EXPECT_EQ(result.status, ProjectStatus::WriteError);
    EXPECT_EQ(result.text,
              u"Could not save \"" + Utf8ToU16(path.string()) + u"\": No space left on device.");
    EXPECT_EQ(StyleFor(result.status).icon, MessageIcon::Stop);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_THAT(folder.Names(), ElementsAre("show.keys"));
  }
}

TEST(ProjectFile, AFailingWriteOfANewFileLeavesNothingBehind) {
  ScratchFolder folder;
  MappingTable table;
  FillLargeTable(table);
  // 5000 bytes lie well short of the 12000 the names need, so the save fails after part of the
  // data has been accepted. With no earlier file to keep, the folder must end up empty.
  const ProjectResult result = SaveProject(folder / "new.keys", table, 24, DiskFullAfter(5000));
  EXPECT_EQ(result.status, ProjectStatus::WriteError);
  EXPECT_THAT(folder.Names(), IsEmpty());
}

// A target that cannot be opened for saving gives SaveError with a fixed text, unlike a failure
// during writing, which gives WriteError with the path and the cause.
TEST(ProjectFile, SaveErrorWhenTheFileCannotBeCreated) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "a folder.keys");
  const std::filesystem::path targets[] = {
      folder / "a folder.keys",          // the target is a folder
      folder / "missing" / "show.keys",  // the folder does not exist
      "",                                // no name at all
  };
  MappingTable table;
  AddWorkedExample(table);
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    const ProjectResult result = SaveProject(target, table, 24);
    EXPECT_EQ(result.status, ProjectStatus::SaveError);
    EXPECT_EQ(result.text, u"Save error!");
  }
  EXPECT_THAT(folder.Names(), ElementsAre("a folder.keys"));
  // The folder used as a target must not have received a temporary file either.
  EXPECT_TRUE(std::filesystem::is_empty(folder / "a folder.keys"));
}

TEST(ProjectFile, AFileLockedByAnotherCopyIsInUseForLoadAndSave) {
  ScratchFolder folder;
  const auto path = folder / "show.keys";
  MappingTable table;
  AddWorkedExample(table);
  ASSERT_TRUE(SaveProject(path, table, 24).ok());
  const Bytes before = ReadAll(path);
  {
    OtherProcessLock lock(path);
    ASSERT_TRUE(lock.locked());

    MappingTable loaded;
    const ProjectResult load = LoadProject(path, loaded);
    // A file in use is reported to the loader's caller in the same way as a missing one, with the
    // table still empty and no channel count.
    EXPECT_EQ(load.status, ProjectStatus::FileMissing);
    EXPECT_EQ(load.text, u"File don't exist!");
    EXPECT_EQ(loaded.size(), 0);
    EXPECT_EQ(load.channelCount, std::nullopt);

    MappingTable other;
    const ProjectResult save = SaveProject(path, other, 100);
    EXPECT_EQ(save.status, ProjectStatus::SaveError);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_THAT(folder.Names(), ElementsAre("show.keys"));
  }
  MappingTable loaded;
  EXPECT_TRUE(LoadProject(path, loaded).ok());  // free again once unlocked
}

// Shared locks go together but exclude an exclusive one. Loading must therefore ask for no more
// than a shared lock, while saving must be refused as long as any reader holds one.
TEST(ProjectFile, TwoCopiesMayLoadAFileAtOnceButNotSaveItMeanwhile) {
  ScratchFolder folder;
  const auto path = folder / "show.keys";
  MappingTable table;
  AddWorkedExample(table);
  ASSERT_TRUE(SaveProject(path, table, 30).ok());
  const Bytes before = ReadAll(path);

  OtherProcessLock loading(path, LOCK_SH);  // the other copy is reading it
  ASSERT_TRUE(loading.locked());
  MappingTable loaded;
  const ProjectResult load = LoadProject(path, loaded);
  ASSERT_TRUE(load.ok()) << U16ToUtf8(load.text);
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_TRUE(testing::SameMapping(loaded.at(0), table.at(0)));
  EXPECT_THAT(load.channelCount, Optional(30));

  MappingTable other;
  EXPECT_EQ(SaveProject(path, other, 100).status, ProjectStatus::SaveError);
  EXPECT_EQ(ReadAll(path), before);
}

struct LockFailureCase {
  const char* what;
  int error;  // what flock fails with
  bool inUse;
};

// Just one of the errors, EWOULDBLOCK, means that somebody else holds the lock. The other three
// say that locking is not possible there, and refusing on them would make projects on such file
// systems unusable.
TEST(ProjectFile, WhereTheFileSystemCannotLockLoadAndSaveGoOnWithoutTheLock) {
  const LockFailureCase cases[] = {
      {"ENOLCK: no lock manager, e.g. NFS mounted with nolock", ENOLCK, false},
      {"EOPNOTSUPP: locks not supported", EOPNOTSUPP, false},
      {"EBADF: NFS refusing an exclusive lock on a read-only file", EBADF, false},
      {"EWOULDBLOCK: another copy holds the lock", EWOULDBLOCK, true},
  };
  for (const LockFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const auto path = folder / "show.keys";
    MappingTable previous;
    AddWorkedExample(previous);
    ASSERT_TRUE(SaveProject(path, previous, 24).ok());  // so the save has a file to lock
    const Bytes before = ReadAll(path);

    int attempts = 0;
    // The replacement returns the error number directly instead of -1 with errno set. Save and
    // load share the counter, so 1 and then 2 shows that each tries the lock exactly once.
    const LockFunction failingLock = [&](int, int) {
      ++attempts;
      return c.error;
    };
    MappingTable table;
    FillLargeTable(table);
    SaveOptions saveOptions;
    saveOptions.lock = failingLock;
    const ProjectResult save = SaveProject(path, table, 300, saveOptions);
    EXPECT_EQ(attempts, 1);
    LoadOptions loadOptions;
    loadOptions.lock = failingLock;
    MappingTable loaded;
    const ProjectResult load = LoadProject(path, loaded, loadOptions);
    EXPECT_EQ(attempts, 2);

    if (c.inUse) {
      EXPECT_EQ(save.status, ProjectStatus::SaveError);
      EXPECT_EQ(ReadAll(path), before);
      EXPECT_EQ(load.status, ProjectStatus::FileMissing);
      EXPECT_EQ(loaded.size(), 0);
      EXPECT_EQ(load.channelCount, std::nullopt);
    } else {
      ASSERT_TRUE(save.ok()) << U16ToUtf8(save.text);
      EXPECT_EQ(ReadAll(path), InMemory(table, 300));
      ASSERT_TRUE(load.ok()) << U16ToUtf8(load.text);
      ASSERT_EQ(loaded.size(), table.size());
      for (int i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(testing::SameMapping(loaded.at(i), table.at(i))) << i;
      }
      EXPECT_THAT(load.channelCount, Optional(300));
    }
    EXPECT_THAT(folder.Names(), ElementsAre("show.keys"));
  }
}

// Opening a pipe for reading normally waits for a writer, and a folder can be opened read-only on
// Linux, so a plain successful open is not enough to tell a project file. The pipe has no writer
// here, and a load that waited for one would hang the test.
TEST(ProjectFile, FileDontExistForAnythingThatIsNotAReadableFile) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe.keys").c_str(), 0600), 0);
  const std::filesystem::path paths[] = {folder / "nothing.keys", folder.path(), folder / "pipe.keys",
                                         ""};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.string());
    MappingTable table;
    const ProjectResult result = LoadProject(path, table);
    EXPECT_EQ(result.status, ProjectStatus::FileMissing);
    EXPECT_EQ(result.text, u"File don't exist!");
    EXPECT_EQ(StyleFor(result.status).icon, MessageIcon::Exclamation);
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(result.channelCount, std::nullopt);
  }
}

struct FixtureCase {
  const char* file;
  ProjectStatus status;
  // How many mappings remain in the table after the load, including those read before an error
  // stopped it.
  int mappings;
  std::optional<std::int32_t> channelCount;
  std::u16string text;
};

TEST(ProjectFile, LoadsEachFixtureAsFarAsItIsSound) {
  const FixtureCase cases[] = {
      {"v2_three_records.keys", ProjectStatus::Ok, 3, 40, u""},
      {"cut_in_second_record.keys", ProjectStatus::PastEnd, 1, std::nullopt,
       u"An attempt was made to access an unnamed file past its end."},
      {"length32_huge.keys", ProjectStatus::PastEnd, 1, std::nullopt,
       u"An attempt was made to access an unnamed file past its end."},
      {"length64_too_big.keys", ProjectStatus::UnknownError, 0, std::nullopt,
       u"An unknown error occurred while accessing an unnamed file."},
      {"key_count_21.keys", ProjectStatus::InvalidMapping, 1, std::nullopt,
       u"Invalid mapping in project file. Record 2: key count 21 is not within 0 to 20."},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    MappingTable table;
    const ProjectResult result = LoadProject(Fixtures / c.file, table);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(table.size(), c.mappings);
    EXPECT_EQ(result.channelCount, c.channelCount);
    // Mappings kept from a damaged file must be as valid as those from a sound one, since they
    // stay in the table.
    for (int i = 0; i < table.size(); ++i) EXPECT_TRUE(IsValidMapping(table.at(i)));
  }
}

// LoadProject is given no code page here, so the locale has to be switched before the load.
// Version 2 records carry no window class, which is why appClass comes back empty.
TEST(ProjectFile, Version2FixtureNamesComeThroughTheCodePage) {
  LocaleGuard utf8("C.UTF-8");
  ASSERT_TRUE(utf8.active());
  MappingTable table;
  ASSERT_TRUE(LoadProject(Fixtures / "v2_three_records.keys", table).ok());
  ASSERT_EQ(table.size(), 3);
  EXPECT_EQ(table.GetLine(0), u"Channel: 000, Notepad, 41 41 ");
  EXPECT_EQ(table.GetLine(1), u"Channel: 005, Caf\u00E9, ");
  EXPECT_EQ(table.GetLine(2), u"Channel: 511, \u00C9cran \u20AC, D D ");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table.at(i).appClass, u"");
}

}  // namespace
}  // namespace kelvaro::project
