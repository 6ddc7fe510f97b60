#pragma once
// Output files that appear whole or not at all, and never through a planted link.
//
// Every write goes to a new hidden file beside its target (created exclusively, so a link planted
// under that name is never followed), is flushed to disk, and is then renamed over the target.
// The rename replaces whatever entry has the target's name: a symbolic link there is replaced by
// the new file and the file it pointed to stays as it was. A target that is a folder is refused.
// An existing regular file keeps its permissions; a new file gets the usual ones (the process's
// umask applied to read and write for everyone).
//
// Not thread-safe per object; different objects and different targets may be used from different
// threads.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation::atomic_files {

// Replaces `path` with `bytes`, creating parent folders as needed. Throws std::runtime_error
// "Could not write {path}: {reason}." (one sentence) on failure; the target is then unchanged.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Hands bytes to the file being written, piece by piece; throws when they cannot be written.
using ChunkWriter = std::function<void(std::string_view)>;
// Produces a file's content through the writer it is given, so that a large file is never held
// in memory whole.
using Producer = std::function<void(const ChunkWriter&)>;

// Several files replaced together: `stage` writes each one's bytes to its hidden file, `commit`
// renames them all over their targets. When a rename fails, the targets already replaced get
// their previous content back, so that either every target changes or none does (barring a
// second failure while putting them back). Whatever is staged and not committed is removed when
// the set is destroyed.
class FileSet {
 public:
  FileSet() = default;
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;
  ~FileSet();

  // Creates the parent folders and the hidden file. Throws like write_file; what was staged
  // before stays staged.
  void stage(const std::filesystem::path& path, const std::string& bytes);
  // The same with the content produced piece by piece; an exception of `produce` passes on.
  void stage_stream(const std::filesystem::path& path, const Producer& produce);
  // Throws like write_file; nothing is staged afterwards, whether it succeeded or not.
  void commit();

 private:
  struct Staged {
    std::filesystem::path target;
    std::filesystem::path temporary;
  };
  void discard() noexcept;

  std::vector<Staged> staged_;
};

// Why an output file cannot be written at `path`, as one sentence naming it, or nothing when it
// can: `path` is a folder; a folder on its way is a file; or the nearest existing folder on its
// way does not let this process create a file (found by creating and removing a hidden file
// there, which covers permissions, read-only file systems and ownership alike). Creates nothing
// that stays.
std::optional<std::string> output_file_problem(const std::filesystem::path& path);

// Whether two paths name the same existing file (through links, hard links and relative forms).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether two paths name the same directory entry, which is what a write here replaces: the same
// name in the same folder (the folders compared through links and relative forms, the names not
// followed, so two links to one file are two entries).
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace foundation::atomic_files
