// SPDX-License-Identifier: GPL-3.0-or-later
#include "project/project_file.h"

#include <algorithm>

#include "common/file_path.h"
#include "common/whole_file.h"

namespace kelvaro::project {
namespace {

// Reads a file as it was when opened: never past the size it had then.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(common::SystemFile& file) : file_(file), size_(file.Size()) {}

  IoResult Read(std::span<std::uint8_t> into) override {
    // The smaller value is chosen in 64 bits, so the cast loses nothing: with 100 bytes left, a
    // 4096-byte request becomes 100.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), Remaining()));
    if (wanted == 0) return {};
    std::error_code error;
    const std::size_t got = file_.Read(into.first(wanted), error);
    if (error) return {0, error.value()};
    // Counts what really arrived, which may be less than `wanted`; Remaining() depends on it.
    delivered_ += got;
    return {got, 0};
  }

  // If the file has shrunk since it was opened, this is more than can still be read; the end then
  // shows as a Read that gives 0 bytes.
  std::uint64_t Remaining() const override { return size_ > delivered_ ? size_ - delivered_ : 0; }

 private:
  common::SystemFile& file_;
  std::uint64_t size_;
  std::uint64_t delivered_ = 0;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(common::SystemFile& file) : file_(file) {}
  // Reduces the error code to its number, as ByteSink requires; SaveProject turns the number
  // WriteProject returns into an error code again.
  int Write(std::span<const std::uint8_t> bytes) override { return file_.Write(bytes).value(); }

 private:
  common::SystemFile& file_;
};

}  // namespace

ProjectResult LoadProject(const std::filesystem::path& path, MappingTable& table, const LoadOptions& options) {
  common::SystemFile file;
  // Any outcome but Opened, a lock held elsewhere included, ends in the same failure, before
  // `table` is touched.
  if (common::OpenLocked(path, common::Access::Read, options.lock, file) != common::OpenStatus::Opened) {
    return Failure(ProjectStatus::FileMissing);
  }
  FileSource source(file);
  // Works on a copy, as the caller's options are const. The path stands in as the name for
  // messages when the caller gave none.
  ReadOptions named = options.read;
  if (named.fileName.empty()) named.fileName = common::PathToU16(path);
  return ReadProject(source, table, named);
}

ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table, std::int32_t channelCount,
                          const SaveOptions& options) {
  return SaveProject(path, table, channelCount, ProjectExtras{}, options);
}

ProjectResult SaveProject(const std::filesystem::path& path, const MappingTable& table, std::int32_t channelCount,
                          const ProjectExtras& extras, const SaveOptions& options) {
  const common::SaveOutcome saved = common::SaveWhole(path, options.lock, [&](common::SystemFile& out) {
    FileSink file(out);
    // Declared after `file`, so it is destroyed first and can use `file` until then.
    std::unique_ptr<ByteSink> interposed;
    if (options.interpose) interposed = options.interpose(file);
    ByteSink& sink = interposed ? *interposed : static_cast<ByteSink&>(file);
    // A result of 0 becomes an empty error code, which means success to SaveWhole.
    return std::error_code(WriteProject(sink, table, channelCount, extras), std::generic_category());
  });
  switch (saved.status) {
    case common::SaveStatus::Saved:
      return {};
    case common::SaveStatus::Refused:
      return Failure(ProjectStatus::SaveError);
    // Leaves the switch to build a message with the cause and the path, which the fixed text of a
    // refusal does not carry.
    case common::SaveStatus::Failed:
      break;
  }
  ProjectResult result;
  result.status = ProjectStatus::WriteError;
  result.text = PlatformErrorText(u"save", common::PathToU16(path), saved.error);
  return result;
}

}  // namespace kelvaro::project
