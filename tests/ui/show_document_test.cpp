// SPDX-License-Identifier: GPL-3.0-or-later
// The show document without a window: whether the show changed, what each
// answer to the unsaved-changes question does (and in which order it asks),
// and the recent list.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project/project_file.h"
#include "ui/input_session.h"
#include "ui/project_places.h"
#include "ui/show_document.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

using Answer = ui::DocumentPrompts::Answer;

// An input that is never opened: the document only reads its channel count
// and its choice.
class IdleInput : public DmxInput {
 public:
  IdleInput() : DmxInput(InputChoice::Usb()) {}
  OpenResult Open() override { return OpenResult::Failed(OpenReason::DaemonAbsent); }
  void Stop() override {}
  bool WaitStopped(std::chrono::milliseconds) override { return true; }
};

// Notes every prompt in order and answers from a queue (Cancel when empty).
class Prompts : public ui::DocumentPrompts {
 public:
  Answer AskToSave(const QString&) override {
    seen.push_back("ask");
    Answer answer = Answer::Cancel;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    return answer;
  }
  QString ChooseSaveFile() override {
    seen.push_back("file");
    return saveFile;
  }
  void ShowFailure(const project::ProjectResult&) override { seen.push_back("failure"); }
  void ShowNote(const QString&) override { seen.push_back("note"); }
  void FollowInput(const InputChoice& choice) override { seen.push_back("input " + InputName(choice)); }

  std::deque<Answer> answers;
  QString saveFile;
  std::vector<std::string> seen;
};

std::filesystem::path Folder() {
  const auto dir = test::RunFolder() / "document";
  std::filesystem::create_directories(dir);
  return dir;
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::unique_ptr<Mapping> Key(int channel, int key) { return test::MappingOn(channel, {{key, false}}); }

std::filesystem::path WriteProject(const std::string& name, int mappings) {
  MappingTable table;
  for (int k = 0; k < mappings; ++k) table.Add(Key(k, 0x41));
  const auto path = Folder() / name;
  EXPECT_TRUE(project::SaveProject(path, table, 24).ok());
  return path;
}

int MappingsIn(const std::filesystem::path& path) {
  MappingTable table;
  return project::LoadProject(path, table).ok() ? table.size() : -1;
}

struct Document {
  IdleInput input;
  ui::InputSession session{input};
  Prompts prompts;
  ui::ShowDocument document{session, prompts};
};

TEST(ShowDocument, ChangedMeansTheFileWouldBeWrittenDifferently) {
  const auto path = WriteProject("changed.keys", 2);
  const struct {
    const char* name;
    std::function<void(Document&)> edit;
    bool modified;
  } cases[] = {
      {"as opened", [](Document&) {}, false},
      {"a mapping added", [](Document& d) { d.document.table().Add(Key(5, 0x42)); }, true},
      {"a mapping added and taken out again",
       [](Document& d) {
         d.document.table().Add(Key(5, 0x42));
         d.document.table().RemoveAt(2);
       },
       false},
      {"a key edited and edited back",
       [](Document& d) {
         d.document.table().at(0).keys[0].code = 0x43;
         d.document.table().UpdateLine(0);
         d.document.table().at(0).keys[0].code = 0x41;
         d.document.table().UpdateLine(0);
       },
       false},
      {"the channel count", [](Document& d) { d.input.Channels().store(30); }, true},
      {"the channel count and back",
       [](Document& d) {
         d.input.Channels().store(30);
         d.input.Channels().store(24);
       },
       false},
      {"a real input chosen", [](Document& d) { d.document.InputChosen(InputChoice::Ola(2)); }, true},
      {"the demo chosen", [](Document& d) { d.document.InputChosen(InputChoice::Demo(DemoMode::Chase)); }, false},
      {"a change saved",
       [](Document& d) {
         d.document.table().Add(Key(5, 0x42));
         ASSERT_TRUE(d.document.SaveNow());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    ASSERT_TRUE(d.document.Load(Q(path)));
    c.edit(d);
    EXPECT_EQ(d.document.IsModified(), c.modified);
  }
  // Without a project, a mapping is a change; the show of the start-up is not.
  Document fresh;
  EXPECT_FALSE(fresh.document.IsModified());
  fresh.document.table().Add(Key(1, 0x41));
  EXPECT_TRUE(fresh.document.IsModified());
  fresh.document.MarkUnchanged();
  EXPECT_FALSE(fresh.document.IsModified());
  EXPECT_TRUE(fresh.prompts.seen.empty());
}

// The question comes first, the Save dialog only after Save; a save that
// does not happen keeps the table and its change.
TEST(ShowDocument, EachAnswerToTheQuestionAndWhatFollowsIt) {
  const auto gone = Folder() / "no such folder" / "show.keys";
  const struct {
    const char* name;
    bool withProject;  // opened from a file before the change
    Answer answer;
    const char* saveFile;  // what the Save dialog gives ("" when cancelled)
    bool letGo;
    std::vector<std::string> seen;
    bool modifiedAfter;
  } cases[] = {
      {"Cancel", false, Answer::Cancel, "", false, {"ask"}, true},
      {"Discard", false, Answer::Discard, "", true, {"ask"}, true},
      {"Save, dialog cancelled", false, Answer::Save, "", false, {"ask", "file"}, true},
      {"Save where no file can be made", false, Answer::Save, "gone", false, {"ask", "file", "failure"}, true},
      {"Save to a new file", false, Answer::Save, "new.keys", true, {"ask", "file"}, false},
      {"Save to the project's own file", true, Answer::Save, "", true, {"ask"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    const auto project = WriteProject("question.keys", 1);
    if (c.withProject) {
      ASSERT_TRUE(d.document.Load(Q(project)));
    }
    const QString pathBefore = d.document.path();
    const auto target = std::string(c.saveFile) == "gone" ? gone : Folder() / c.saveFile;
    std::filesystem::remove(Folder() / "new.keys");
    if (*c.saveFile) d.prompts.saveFile = Q(target);
    d.document.table().Add(Key(7, 0x42));
    d.prompts.answers = {c.answer};
    EXPECT_EQ(d.document.MayLetGo(), c.letGo);
    EXPECT_EQ(d.prompts.seen, c.seen);
    EXPECT_EQ(d.document.IsModified(), c.modifiedAfter);
    const bool saved = c.answer == Answer::Save && c.letGo;
    // What was written, and whose the table is now.
    EXPECT_EQ(MappingsIn(project), c.withProject && saved ? 2 : 1);
    EXPECT_EQ(MappingsIn(Folder() / "new.keys"), !c.withProject && saved ? 1 : -1);
    EXPECT_EQ(d.document.path(), saved && !c.withProject ? Q(target) : pathBefore);
    EXPECT_EQ(d.document.table().size(), c.withProject ? 2 : 1);
  }
  // Nothing changed: no question at all.
  Document d;
  ASSERT_TRUE(d.document.Load(Q(WriteProject("question.keys", 1))));
  EXPECT_TRUE(d.document.MayLetGo());
  EXPECT_TRUE(d.prompts.seen.empty());
}

TEST(ShowDocument, AFailedSaveKeepsTheProjectTheChangeAndTheList) {
  ui::ProjectHistory().Clear();
  Document d;
  const auto path = WriteProject("kept.keys", 1);
  ASSERT_TRUE(d.document.Load(Q(path)));
  d.document.table().Add(Key(3, 0x42));
  EXPECT_FALSE(d.document.SaveAs(Q(Folder() / "no such folder" / "other.keys")));
  EXPECT_EQ(d.prompts.seen, std::vector<std::string>{"failure"});
  EXPECT_EQ(d.document.path(), Q(path));
  EXPECT_TRUE(d.document.IsModified());
  EXPECT_EQ(d.document.recent(), QStringList{QFileInfo(Q(path)).absoluteFilePath()});
  EXPECT_EQ(MappingsIn(path), 1);
}

TEST(ShowDocument, RecentProjectsNewestFirstAtMostEightAndAMissingOneLeaves) {
  ui::ProjectHistory().Clear();
  Document d;
  int told = 0;
  QObject::connect(&d.document, &ui::ShowDocument::recentChanged, [&] { ++told; });
  std::vector<QString> paths;
  for (int k = 0; k < 10; ++k) {
    paths.push_back(QFileInfo(Q(WriteProject("recent" + std::to_string(k) + ".keys", 1))).absoluteFilePath());
    ASSERT_TRUE(d.document.Load(paths.back()));
  }
  EXPECT_EQ(told, 10);
  const auto expect = [&](std::vector<int> order) {
    QStringList list;
    for (int k : order) list << paths[static_cast<std::size_t>(k)];
    EXPECT_EQ(d.document.recent(), list);
  };
  expect({9, 8, 7, 6, 5, 4, 3, 2});
  // Opened again: to the front, listed once.
  ASSERT_TRUE(d.document.Load(paths[5]));
  expect({5, 9, 8, 7, 6, 4, 3, 2});
  // Saved under a listed name: the same.
  ASSERT_TRUE(d.document.SaveAs(paths[3]));
  expect({3, 5, 9, 8, 7, 6, 4, 2});
  // Gone from the disk: the load fails and the list forgets it.
  std::filesystem::remove(paths[8].toStdString());
  EXPECT_FALSE(d.document.Load(paths[8]));
  expect({3, 5, 9, 7, 6, 4, 2});
  EXPECT_EQ(d.document.path(), QString());
  // Kept from one run to the next.
  EXPECT_EQ(ui::ProjectHistory().recent(), d.document.recent());
  d.document.ClearRecent();
  EXPECT_TRUE(d.document.recent().isEmpty());
  EXPECT_TRUE(ui::ProjectHistory().recent().isEmpty());
}

}  // namespace
}  // namespace kelvaro
