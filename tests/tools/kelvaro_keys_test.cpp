// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built kelvaro-keys as a separate process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvaro_version.h"
#include "project/project_file.h"
#include "project_test_support.h"

// Starts the command line tool as a child process, catches its exit status and both output
// streams, and compares them and the files it leaves with what is expected. RunTool passes the
// path of the tool to RunProgram, which sets up the environment, waits for the child and returns a
// ToolRun. Each test works in a ScratchFolder that holds its projects, the caught output and the
// configuration folder, so an autostart entry can be looked for there. Exit status 2 stands for
// refused arguments and 1 for a failure while carrying them out.
extern char** environ;

namespace kelvaro::project {
namespace {

using testing::Bytes;
using testing::FileBuilder;
using testing::ReadAll;
using testing::ScratchFolder;
using testing::WriteAll;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::filesystem::path Tool = KELVARO_KEYS_TOOL;
const std::filesystem::path Fixtures = KELVARO_PROJECT_FIXTURES;

// The exit code stays -1 when the program could not be started or was ended by a signal, a value
// that no normal exit can give.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Goes through the raw bytes, so NUL characters survive; WaitForArguments depends on that.
std::string Text(const std::filesystem::path& path) {
  const Bytes bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteAll(path, Bytes(text.begin(), text.end()));
}

// Runs `program` (found on PATH when it has no slash) in `workingFolder`, with
// stdout and stderr caught in files of `folder`, and `extraEnvironment` on top
// of ours. XDG_CONFIG_HOME points into `folder`, so no run touches the user's
// own autostart entries.
ToolRun RunProgram(const ScratchFolder& folder, const std::string& program, std::vector<std::string> args,
            std::vector<std::string> extraEnvironment = {}, const std::filesystem::path& workingFolder = {}) {
  const std::string outPath = (folder / "stdout.txt").string();
  const std::string errPath = (folder / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens these files as its descriptors 1 and 2 before the program starts. O_TRUNC
  // drops whatever an earlier run may have left.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so the output files are opened before the
  // folder changes.
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  // By convention the first argument a program sees is its own name.
  args.insert(args.begin(), program);
  // These pointers lead into the strings of args, so args must not change between here and the
  // spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The tool follows the locale for 8-bit names; pin it so the results do not
  // depend on who runs the tests (C.UTF-8 reads them as Windows-1252).
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "XDG_CONFIG_HOME=" + (folder / "config").string()};
  // Our own settings go in before the inherited ones, because the loop below drops an inherited
  // variable whose name is already present.
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The name keeps its '=', so that "LC_ALL=" matches only that variable and not a longer name
    // with the same beginning. An entry without '=' gives npos + 1, which is 0, hence an empty
    // name; every string starts with that, so such an entry is dropped.
    const std::string_view name = std::string_view(*entry).substr(0, std::string_view(*entry).find('=') + 1);
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const std::string& set) { return set.starts_with(name); });
    if (!replaced) environment.emplace_back(*entry);
  }
  // The pointers are collected only once the vector is complete, since growing it may move its
  // strings.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ToolRun run;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << program;
  // Without a child there is nothing to wait for and perhaps no output file to read.
  if (spawned != 0) return run;
  int status = 0;
  // Blocks until the child has ended, with no time limit. The output files are read only after
  // that, when the child can add nothing more to them.
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = Text(outPath);
  run.err = Text(errPath);
  // Removed so that the folder holds only what the test and the tool put there.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

// The tool is named by its full path from the build, while RunProgram can also look up a bare name
// such as gio on PATH.
ToolRun RunTool(const ScratchFolder& folder, std::vector<std::string> args, std::vector<std::string> extraEnvironment = {},
                const std::filesystem::path& workingFolder = {}) {
  return RunProgram(folder, Tool.string(), std::move(args), std::move(extraEnvironment), workingFolder);
}

// After the header come the number of records and, at the very end, the channel count. The 28
// bytes checked below are a header of 20 and two integers of 4.
const Bytes EmptyProject = FileBuilder().Header(3).I32(0).I32(24).bytes();
// One record lies between the two integers and takes 30 of the 58 bytes. Its single code 0x20
// stands for a press and a release, which is why the JSON below lists code 32 twice.
const Bytes WorkedExample = FileBuilder().Header(3).I32(1).Record3(0, u"ab", {0x20}).I32(24).bytes();

constexpr char EmptyJson[] = R"({"version": 3, "channelCount": 24, "mappings": []})";
// Member order and spacing match what export prints, since one test compares this text with the
// output character by character.
constexpr char WorkedExampleJson[] =
    R"({"version": 3, "channelCount": 24, "mappings": [{"dmxChannel": 0, "appName": "ab", )"
    R"("appClass": "", "keys": [{"code": 32, "up": false}, {"code": 32, "up": true}]}]})";

TEST(KelvaroKeys, ImportReproducesBothExampleFilesByteForByte) {
  // The sizes are checked first, so that a mistake in building the expected bytes is not mistaken
  // for a wrong import.
  ASSERT_EQ(EmptyProject.size(), 28u);
  ASSERT_EQ(WorkedExample.size(), 58u);
  const std::pair<const char*, const Bytes*> cases[] = {{EmptyJson, &EmptyProject},
                                                        {WorkedExampleJson, &WorkedExample}};
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    // A fresh folder for each case: the output of the first can't pass for that of the second.
    ScratchFolder folder;
    WriteText(folder / "in.json", json);
    const ToolRun run = RunTool(folder, {"import", (folder / "in.json").string(), (folder / "out.keys").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(ReadAll(folder / "out.keys"), ElementsAreArray(*expected));
  }
}

// The text form pads the channel to three digits and prints codes in hexadecimal, so 32 appears as
// 20, once for the press and once for the release. Export adds a line break after the JSON.
TEST(KelvaroKeys, ShowAndExportPrintTheProject) {
  ScratchFolder folder;
  WriteAll(folder / "one.keys", WorkedExample);
  const ToolRun show = RunTool(folder, {"show", (folder / "one.keys").string()});
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_EQ(show.out, "Channel: 000, ab, 20 20 \nchannels: 24\n");
  const ToolRun exported = RunTool(folder, {"export", (folder / "one.keys").string()});
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_EQ(exported.out, std::string(WorkedExampleJson) + "\n");
}

// Two mappings share channel 4 with different level ranges, and both must survive in their order.
// In the text form codes 34 and 27 become 22 and 1B, and a settle time of 0 is not shown. Export
// does write that 0, because the mapping has a range of its own.
TEST(KelvaroKeys, RangesSettleTimesAndTheInputGoThroughImportShowAndExport) {
  ScratchFolder folder;
  const std::string json =
      R"({"version": 3, "channelCount": 24, "input": "ola:1", "mappings": [{"dmxChannel": 4, "appName": "Slides", )"
      R"("appClass": "", "levelFrom": 26, "levelTo": 76, "settleMs": 300, "keys": [{"code": 34, "up": false}]}, )"
      R"({"dmxChannel": 4, "appName": "Slides", "appClass": "", "levelFrom": 0, "levelTo": 10, "settleMs": 0, )"
      R"("keys": [{"code": 27, "up": false}]}]})";
  WriteText(folder / "in.json", json);
  const ToolRun imported = RunTool(folder, {"import", (folder / "in.json").string(), (folder / "cues.keys").string()});
  // The later steps read cues.keys, so there is no point in going on without it.
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  const ToolRun show = RunTool(folder, {"show", (folder / "cues.keys").string()});
  EXPECT_EQ(show.out,
            "Channel: 004 (26-76, 300 ms), Slides, 22 \nChannel: 004 (0-10), Slides, 1B \nchannels: 24\ninput: ola:1\n");
  const ToolRun exported = RunTool(folder, {"export", (folder / "cues.keys").string()});
  EXPECT_EQ(exported.out, json + "\n");
}

// Export keeps the version number of the file it read, here 2, while import writes version 3
// whatever the JSON says. The tables are therefore compared mapping by mapping instead of
// comparing the two files' bytes.
TEST(KelvaroKeys, ExportThenImportOfAVersion2FileGivesTheSameProjectAsVersion3) {
  ScratchFolder folder;
  const ToolRun exported = RunTool(folder, {"export", (Fixtures / "v2_three_records.keys").string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_THAT(exported.out, StartsWith(R"({"version": 2, "channelCount": 40, )"));
  WriteText(folder / "v2.json", exported.out);
  const ToolRun imported =
      RunTool(folder, {"import", (folder / "v2.json").string(), (folder / "v3.keys").string()});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;

  MappingTable original;
  MappingTable copy;
  ASSERT_TRUE(LoadProject(Fixtures / "v2_three_records.keys", original).ok());
  const ProjectResult result = LoadProject(folder / "v3.keys", copy);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.version, 3);
  EXPECT_EQ(result.channelCount, 40);
  // The sizes must agree before the loop, which uses one index for both tables.
  ASSERT_EQ(copy.size(), original.size());
  for (int i = 0; i < copy.size(); ++i) EXPECT_TRUE(testing::SameMapping(copy.at(i), original.at(i)));
}

// The test creates none of the files named here. Status 2 instead of 1 thus shows that the
// arguments are judged before a project is opened. A wrong count, an unknown command and a bad
// option value all end the same way.
TEST(KelvaroKeys, BadArgumentsGiveTheUsageAndExitStatus2) {
  ScratchFolder folder;
  const std::vector<std::vector<std::string>> cases = {
      {}, {"show"}, {"frobnicate", "x.keys"}, {"import", "only.json"}, {"show", "a.keys", "b.keys"},
      {"autostart"}, {"autostart", "a.keys", "b.keys"}, {"autostart", "--off", "a.keys"},
      {"autostart", "a.keys", "--input=bogus"}, {"autostart", "--input=ola:", "a.keys"}, {"autostart", "--input=demo"},
      {"autostart", "a.keys", "--desktop=weston"}, {"autostart", "a.keys", "--desktop=x1"},
      {"--version", "a.keys"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    const ToolRun run = RunTool(folder, args);
    EXPECT_EQ(run.exitCode, 2);
    // The first case has no arguments at all, so args[0] may be read only after the check for
    // empty.
    if (!args.empty() && args[0] == "autostart") {
      // autostart says what it refused before the usage.
      EXPECT_THAT(run.err, StartsWith("kelvaro-keys: "));
      EXPECT_THAT(run.err, HasSubstr("\n\nUsage: kelvaro-keys"));
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_THAT(run.err, StartsWith("Usage: kelvaro-keys"));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder / "config")) << "wrote an autostart entry";
  }
}

// KELVARO_VERSION is a string literal that the compiler joins with its neighbours, so tool and
// test must be built with the same version. The output has to be exactly one line.
TEST(KelvaroKeys, VersionPrintsTheProjectsVersionAndExits0) {
  ScratchFolder folder;
  const ToolRun run = RunTool(folder, {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "kelvaro-keys " KELVARO_VERSION "\n");
  EXPECT_EQ(run.err, "");
  // The usage names it.
  EXPECT_THAT(RunTool(folder, {"--help"}).out, HasSubstr("kelvaro-keys --version\n"));
}

// Each expected message ends in a line break, so the comparison covers the whole first line; the
// usage that follows is left to the test above.
TEST(KelvaroKeys, AutostartNamesTheArgumentItRefuses) {
  ScratchFolder folder;
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"autostart", "a.keys", "--input=bogus"}, "not an autostart option: --input=bogus\n"},
      {{"autostart", "a.keys", "--desktop=weston"}, "not an autostart option: --desktop=weston\n"},
      {{"autostart", "--off", "a.keys"}, "not an autostart option: --off\n"},
      {{"autostart", "a.keys", "b.keys"}, "a second project: b.keys\n"},
      {{"autostart", "--input=demo"}, "autostart needs a project file\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(folder, c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, StartsWith("kelvaro-keys: " + c.said));
  }
}

// The message must be all there is on stderr, without the usage that refused arguments get. The
// autostart rows repeat the failures of show and export: the project is loaded before an entry is
// written, so a file that can't be played never ends up in one.
TEST(KelvaroKeys, FailuresGiveTheProgramsMessageAndExitStatus1) {
  ScratchFolder folder;
  // Apart from its version number this file is a valid empty project, so only the version can be
  // the reason for the refusal.
  WriteAll(folder / "v4.keys", FileBuilder().Header(4).I32(0).I32(24).bytes());
  WriteText(folder / "good.json", EmptyJson);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"show", (folder / "missing.keys").string()}, "File don't exist!\n"},
      {{"export", (folder / "v4.keys").string()}, "Invalid file version!\n"},
      {{"show", (Fixtures / "cut_in_second_record.keys").string()},
       "An attempt was made to access an unnamed file past its end.\n"},
      {{"import", (folder / "good.json").string(), (folder / "no such folder" / "x.keys").string()},
       "Save error!\n"},
      {{"autostart", (folder / "missing.keys").string()}, "File don't exist!\n"},
      {{"autostart", (folder / "v4.keys").string(), "--input=demo"}, "Invalid file version!\n"},
      {{"autostart", (Fixtures / "cut_in_second_record.keys").string()},
       "An attempt was made to access an unnamed file past its end.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ToolRun run = RunTool(folder, c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // RunProgram points XDG_CONFIG_HOME at this folder, so it would exist if an entry had been
    // written.
    EXPECT_FALSE(std::filesystem::exists(folder / "config")) << "wrote an autostart entry";
  }
}

// An import has to check all of the JSON before it touches the output: an existing project keeps
// its bytes, and a new one is not created.
TEST(KelvaroKeys, InvalidJsonIsReportedWithItsPathAndWritesNothing) {
  ScratchFolder folder;
  std::string json = R"({"channelCount": 24, "mappings": [{"dmxChannel": 1, "keys": [)";
  // Twenty-one keys are one more than a mapping may hold. They are counted from 0, so the error
  // names index 20.
  for (int j = 0; j < 21; ++j) json += std::string(j > 0 ? ", " : "") + R"({"code": 65, "up": false})";
  json += "]}]}";
  WriteText(folder / "bad.json", json);
  WriteAll(folder / "existing.keys", WorkedExample);

  const ToolRun intoExisting =
      RunTool(folder, {"import", (folder / "bad.json").string(), (folder / "existing.keys").string()});
  EXPECT_EQ(intoExisting.exitCode, 1);
  EXPECT_THAT(intoExisting.err, HasSubstr("bad.json: /mappings/0/keys/20: a mapping holds at most 20 keys"));
  EXPECT_EQ(ReadAll(folder / "existing.keys"), WorkedExample);

  const ToolRun intoNew = RunTool(folder, {"import", (folder / "bad.json").string(), (folder / "new.keys").string()});
  EXPECT_EQ(intoNew.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "new.keys"));

  const ToolRun missingJson =
      RunTool(folder, {"import", (folder / "absent.json").string(), (folder / "new.keys").string()});
  EXPECT_EQ(missingJson.exitCode, 1);
  EXPECT_THAT(missingJson.err, HasSubstr("absent.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / "new.keys"));
}

// The arguments a stand-in for kelvaro was started with, once it has written
// them (NUL after each); empty when it was not started within ten seconds.
std::vector<std::string> WaitForArguments(const std::filesystem::path& path) {
  // The steady clock keeps the limit at ten seconds even when the system time is changed
  // meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> args;
  const std::string text = std::filesystem::exists(path) ? Text(path) : std::string();
  // Each argument ends at its NUL, so "a", NUL, "--", NUL gives two strings. An empty argument is
  // kept as an empty string, and text after the last NUL would be left out.
  for (std::size_t start = 0, nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
    args.push_back(text.substr(start, nul - start));
  }
  return args;
}

// Follows an entry all the way: the tool writes it, gio parses and launches it, and a script in
// place of kelvaro records the arguments that arrive. KELVARO_AUTOSTART_EXEC makes the entry name
// that script. Wrong escaping at either level would show up as a changed or split project path.
TEST(KelvaroKeys, AutostartEntryStartsKelvaroWithTheProjectThroughGioAndOffRemovesIt) {
  ScratchFolder folder;
  // Every character the Exec line must escape, in the folder and the name.
  const std::string showFolder = R"(show "night" 'one' $HOME `id` 100% a\\b)";
  std::filesystem::create_directory(folder.path() / showFolder);
  WriteAll(folder.path() / showFolder / "my show.keys", WorkedExample);
  // The stand-in for the program writes its arguments where the test looks.
  const std::filesystem::path standIn = folder / "kelvaro-stand-in";
  const std::filesystem::path received = folder / "arguments";
  // The script writes to a .part file and then renames it within the same folder. The final name
  // thus appears only with all the arguments in place, which lets WaitForArguments go by its
  // existence alone. The shell's printf turns \0 into a NUL after each argument.
  WriteText(standIn, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + received.string() + ".part'\nmv '" +
                         received.string() + ".part' '" + received.string() + "'\n");
  // The script is started through its #! line, which needs the execute permission.
  std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);

  // A relative path, made absolute from the folder the tool runs in.
  const ToolRun written =
      RunTool(folder, {"autostart", showFolder + "/my show.keys", "--input=demo", "--desktop=x11"},
              {"KELVARO_AUTOSTART_EXEC=" + standIn.string()}, folder.path());
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const std::filesystem::path entry = folder / "config" / "autostart" / "kelvaro.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));

  // No session bus: GLib would otherwise announce the launch there, or start
  // a bus of its own on the test display.
  const ToolRun launched =
      RunProgram(folder, "gio", {"launch", entry.string()}, {"DBUS_SESSION_BUS_ADDRESS=disabled:"});
  ASSERT_EQ(launched.exitCode, 0) << launched.err;
  const std::string expected = (folder.path() / showFolder / "my show.keys").string();
  // The launched program runs on its own after gio is done, so its arguments have to be waited
  // for.
  EXPECT_EQ(WaitForArguments(received), (std::vector<std::string>{"--input=demo", "--desktop=x11", "--", expected}));

  // --off removes the entry, and is content when there is none.
  for (int i = 0; i < 2; ++i) {
    const ToolRun off = RunTool(folder, {"autostart", "--off"});
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_FALSE(std::filesystem::exists(entry));
  }
}

// There is one entry file, and a new project takes the place of the old one in it. A refused
// project must leave that file exactly as it was, so the user's working autostart is not lost to a
// mistyped name.
TEST(KelvaroKeys, AutostartReplacesTheEntryAndKeepsItWhenTheNewProjectIsRefused) {
  ScratchFolder folder;
  WriteAll(folder / "first.keys", WorkedExample);
  // The name begins with dashes, so it can be given only after "--", both to the tool and in the
  // entry.
  WriteAll(folder / "--second.keys", EmptyProject);
  const std::filesystem::path entry = folder / "config" / "autostart" / "kelvaro.desktop";
  ASSERT_EQ(RunTool(folder, {"autostart", (folder / "first.keys").string()}).exitCode, 0);
  ASSERT_EQ(RunTool(folder, {"autostart", "--input=ola:2", "--", "--second.keys"}, {}, folder.path()).exitCode, 0);
  const std::string second = Text(entry);
  // The relative name was resolved against the folder the tool ran in, because a login session
  // starts programs from another one.
  EXPECT_THAT(second, HasSubstr(R"("--input=ola:2" "--" ")" + (folder / "--second.keys").string() + "\"\n"));
  EXPECT_THAT(second, Not(HasSubstr("first.keys")));

  const ToolRun refused = RunTool(folder, {"autostart", (folder / "absent.keys").string()});
  EXPECT_EQ(refused.exitCode, 1);
  // Compared as a whole, so even a rewrite with small differences would be noticed.
  EXPECT_EQ(Text(entry), second);
  // A name in an old 8-bit encoding: launchers refuse an entry that is not
  // UTF-8, so none is written and the old one stays.
  WriteAll(folder / "Caf\xe9 show.keys", WorkedExample);
  const ToolRun latin1 = RunTool(folder, {"autostart", (folder / "Caf\xe9 show.keys").string()});
  EXPECT_EQ(latin1.exitCode, 1);
  EXPECT_THAT(latin1.err, HasSubstr("is not UTF-8 text"));
  EXPECT_EQ(latin1.out, "");
  EXPECT_EQ(Text(entry), second);
  // The single name expected is that of the entry itself.
  const std::filesystem::directory_iterator names(folder / "config" / "autostart");
  EXPECT_EQ(std::distance(begin(names), end(names)), 1) << "a temporary file was left behind";
}

}  // namespace
}  // namespace kelvaro::project
