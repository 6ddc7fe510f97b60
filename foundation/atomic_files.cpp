/*
 * Writes each output to a new hidden file in the target's own folder, syncs and closes it, and
 * then renames it over the target, so the target's name holds either the old content or the
 * complete new one. Staging does all the slow work that can fail and records the pair of paths in
 * the set; committing then does the renames in staging order and undoes them in reverse if one
 * fails. A single file goes through the same path as a set of one. The helpers report errors as
 * errno numbers, which become one-sentence exceptions at the edge.
 */
#include "foundation/atomic_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace foundation::atomic_files {
namespace fs = std::filesystem;

namespace {

// Trims trailing newlines and spaces first, so that system messages ending in a line break fit:
// "denied \n" and "denied." both come out as "denied.".
std::string sentence(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

std::string errno_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

[[noreturn]] void fail(const fs::path& target, const std::string& reason) {
  throw std::runtime_error(sentence("Could not write " + target.string() + ": " + reason));
}

std::string random_suffix() {
  // One generator per thread, so threads need no lock; 64 bits as 16 hex digits plus the
  // terminator fill the 17 bytes.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(generator()));
  return buffer;
}

// A file descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Drops the close error, so a path that must know whether the data arrived calls close() itself
  // first.
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The close's own error, which on some file systems is where a failed write shows.
  int close() {
    // Makes a second close harmless: the destructor finds -1 after an explicit close.
    if (fd_ < 0) return 0;
#ifdef _WIN32
    const int result = ::_close(fd_);
#else
    const int result = ::close(fd_);
#endif
    // Forgotten even when the close failed, because the number may soon belong to another file.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Creates a new file exclusively: fails on any existing entry, a link included, never follows it.
int create_exclusive(const fs::path& path) {
#ifdef _WIN32
  int fd = -1;
  const errno_t error = ::_wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
  // This call returns its error, so it is copied to errno, where callers look on either platform.
  if (error != 0) errno = error;
  return error == 0 ? fd : -1;
#else
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
}

// A new hidden file in `folder`: its path and open descriptor; errno set on failure.
std::optional<std::pair<fs::path, int>> create_hidden_file(const fs::path& folder) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path candidate = folder / (".vuzudera-" + random_suffix() + ".tmp");
    const int fd = create_exclusive(candidate);
    if (fd >= 0) return std::make_pair(candidate, fd);
    // Only a name collision is worth another random name; anything else, such as a denied folder,
    // would fail again.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // At most 1 GiB per call, so that the count fits the int that _write returns; 2.5 GiB takes at
    // least three calls.
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1 << 30);
#ifdef _WIN32
    const int written = ::_write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
#else
    const ssize_t written = ::write(fd, bytes.data() + done, chunk);
#endif
    if (written < 0) {
      // Interrupted before anything was written, so the same chunk is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than asked; the next round goes on from there.
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// Must succeed before the rename, or a crash could leave the target's name on content that never
// reached the disk.
int sync_file(int fd) {
#ifdef _WIN32
  return ::_commit(fd) == 0 ? 0 : errno;
#else
  return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

// A write error inside a producer, carried out of it.
struct WriteFailure {
  int error_number;
};

fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare name such as "out.txt" has an empty parent, which cannot be opened as a folder.
  return parent.empty() ? fs::path(".") : parent;
}

// Makes the renames themselves durable. Best effort: the new files are already in place, so errors
// are ignored.
void sync_folder(const fs::path& folder) {
#ifndef _WIN32
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)folder;
#endif
}

// Writes what `produce` gives to a new hidden file beside `target`, with the permissions `target`
// will keep.
fs::path write_hidden_copy(const fs::path& target, const Producer& produce) {
  std::error_code error;
  // Looks at the entry itself, so a link to a folder is not refused as a folder.
  const fs::file_status entry = fs::symlink_status(target, error);
  if (fs::is_directory(entry)) fail(target, "it is a folder");
  if (target.filename().empty()) fail(target, "the path names no file");
  const fs::path folder = folder_of(target);
  fs::create_directories(folder, error);
  if (error) {
    throw std::runtime_error(
        sentence("Could not create folder " + folder.string() + ": " + error.message()));
  }
  const auto created = create_hidden_file(folder);
  if (!created) fail(target, errno_text(errno));
  const auto& [temporary, fd] = *created;
  Descriptor file(fd);
  int failure = 0;
  try {
    produce([&](std::string_view chunk) {
      // Thrown through the producer to stop it at the first failed write; the handler below turns
      // it back into an error number.
      if (const int error_number = write_all(file.get(), chunk)) throw WriteFailure{error_number};
    });
    failure = sync_file(file.get());
  } catch (const WriteFailure& write_failure) {
    failure = write_failure.error_number;
  } catch (...) {
    // Closed before removal, since Windows does not delete a file that is still open this way.
    file.close();
    fs::remove(temporary, error);
    throw;
  }
  // The close always runs, but its error counts only when no earlier one explains the failure.
  if (const int closed = file.close(); failure == 0) failure = closed;
  if (failure == 0 && fs::is_regular_file(entry)) {
    // Keep what the user set on the file being replaced (a link's target is not that file).
    fs::permissions(temporary, fs::status(target, error).permissions(), error);
  }
  if (failure != 0) {
    fs::remove(temporary, error);
    fail(target, errno_text(failure));
  }
  return temporary;
}

}  // namespace

void write_file(const fs::path& path, const std::string& bytes) {
  FileSet set;
  set.stage(path, bytes);
  set.commit();
}

FileSet::~FileSet() { discard(); }

void FileSet::discard() noexcept {
  // After a partly done commit some of these names have already been renamed away; removing a
  // missing file does nothing.
  for (const Staged& staged : staged_) {
    std::error_code ignored;
    fs::remove(staged.temporary, ignored);
  }
  staged_.clear();
}

void FileSet::stage(const fs::path& path, const std::string& bytes) {
  stage_stream(path, [&bytes](const ChunkWriter& write) { write(bytes); });
}

void FileSet::stage_stream(const fs::path& path, const Producer& produce) {
  // The hidden file is written before the list grows, so a failed write leaves the earlier entries
  // as they were.
  staged_.push_back({path, write_hidden_copy(path, produce)});
}

void FileSet::commit() {
  struct Done {
    fs::path target;
    bool existed = false;
    std::optional<fs::path> previous;  // a hard link to what the target was, to put back
  };
  std::vector<Done> done;
  // Runs backwards so that a target staged twice passes through its first new content and ends at
  // the original.
  const auto put_back = [&] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      std::error_code ignored;
      if (it->previous) {
        fs::rename(*it->previous, it->target, ignored);
      } else if (!it->existed) {
        fs::remove(it->target, ignored);
      }
    }
  };
  const auto drop_previous = [&] {
    for (const Done& entry : done) {
      std::error_code ignored;
      if (entry.previous) fs::remove(*entry.previous, ignored);
    }
  };
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    const Staged& staged = staged_[i];
    std::error_code error;
    Done entry{staged.target, fs::exists(fs::symlink_status(staged.target, error)), std::nullopt};
    // A single file needs no second name: if its only rename fails, the target was never touched.
    if (staged_.size() > 1 && entry.existed) {
      // A second name for the current entry (a link itself, not what it points to); without it
      // this target could not be put back, which only matters while others are still to come.
      const fs::path previous =
          folder_of(staged.target) / (".vuzudera-" + random_suffix() + ".previous");
      fs::create_hard_link(staged.target, previous, error);
      if (!error) entry.previous = previous;
    }
    fs::rename(staged.temporary, staged.target, error);
    if (error) {
      const fs::path target = staged.target;  // `staged` goes with the rest below
      std::error_code ignored;
      // This entry is not in `done` yet, so the clean-up below would miss its link.
      if (entry.previous) fs::remove(*entry.previous, ignored);
      put_back();
      drop_previous();
      discard();
      fail(target, error.message());
    }
    done.push_back(std::move(entry));
  }
  // The previous contents keep their names until the folders have been synced.
  for (const Done& entry : done) sync_folder(folder_of(entry.target));
  drop_previous();
  // Cleared without removing anything, since the hidden files now are the targets.
  staged_.clear();
}

std::optional<std::string> output_file_problem(const fs::path& path) {
  std::error_code error;
  if (path.empty()) return std::string("The output path is empty.");
  if (fs::is_directory(fs::symlink_status(path, error)) || path.filename().empty()) {
    return path.string() + " is a folder, not a file.";
  }
  const fs::path folder = folder_of(path);
  fs::path existing = folder;
  // Climbs to the nearest existing entry: for "a/b/c.txt" with only "a" present it stops at "a". A
  // dangling link also stops the climb and is then reported as not a folder.
  while (!fs::exists(fs::symlink_status(existing, error))) {
    const fs::path parent = existing.parent_path();
    // A relative path with no existing part, like "new/out.txt", ends at the current folder.
    if (parent.empty() || parent == existing) {
      existing = ".";
      break;
    }
    existing = parent;
  }
  if (!fs::is_directory(existing, error)) {
    return "Cannot create the folder " + folder.string() + ": " + existing.string() +
           " is not a folder.";
  }
  const auto created = create_hidden_file(existing);
  if (!created) return sentence("Cannot write in " + existing.string() + ": " + errno_text(errno));
  Descriptor file(created->second);
  file.close();
  fs::remove(created->first, error);
  return std::nullopt;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  return !error && same;
}

bool same_entry(const fs::path& a, const fs::path& b) {
  const auto entry = [](const fs::path& path) {
    std::error_code error;
    // Resolves as much of the folder as exists, so targets not yet written can be compared:
    // "out.txt" and "./out.txt" are equal.
    const fs::path folder = fs::weakly_canonical(fs::absolute(folder_of(path), error), error);
    return folder / path.filename();
  };
  return entry(a) == entry(b);
}

}  // namespace foundation::atomic_files
