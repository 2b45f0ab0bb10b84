// ReplaceFile (base/outfile.h): a report written into a temporary file beside its target and
// renamed over it once complete, or written in place where the target is a stream or a device.
#include "base/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/outfile_internal.h"

using namespace outfile_internal;

ReplaceFile::ReplaceFile(const std::string& target, const char* what) : what_(what) {
  // An output written in place goes through the run's buffer on its file, shared with every other
  // output there (standard error under 2>&1), or through a buffer of its own outside a run.
  auto write_in_place = [this](int fd) {
    const int check = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (std::streambuf* shared = RunOutputs::shared_buffer(fd)) {
      out_ = std::make_unique<std::ostream>(shared);
      close_check_ = check;
    } else {
      if (check >= 0) ::close(check);
      flush_standard_streams();
      auto own = std::make_unique<FdOStream>(fd);
      own_ = own.get();
      out_ = std::move(own);
    }
  };
  // A stream the shell set up is written through its descriptor, neither truncated nor replaced.
  if (const int d = output_descriptor(target); d >= 0) {
    target_ = target;
    if (!descriptor_open_at_start(d))
      FATAL("Cannot open " << what_ << " " << q(target) << " (descriptor " << d
                           << " is not open)");
    const int fd = ::fcntl(d, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      FATAL("Cannot open " << what_ << " " << q(target) << " (" << why << ")");
    }
    write_in_place(fd);
    return;
  }
  std::error_code ec;
  // Write beside the file a link points to (also one not written yet), so that the rename keeps
  // the link.
  const fs::path t = written_path(target);
  target_ = t.string();
  // A device or a named pipe (/dev/null) cannot be replaced: it is written in place.
  if (fs::exists(t, ec) && !fs::is_regular_file(t, ec)) {
    const int fd =
        ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      FATAL("Cannot open " << what_ << " " << q(target) << " (" << why << ")");
    }
    write_in_place(fd);
    return;
  }
  // The replacement keeps the permission bits of the file it replaces (never its set-id bits): a
  // report kept private (mode 600) must not become readable by everyone through the umask's mode.
  // Root also keeps its owner and group, so that the owner can still read it; a user its group. The report is
  // written through the descriptor that created the file, which those bits do not affect.
  struct stat earlier;
  const bool replaces = ::stat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  const std::string stem = temp_stem(t);
  for (int k = 0; k < 1000; ++k) {
    temp_ = stem + (k ? "." + std::to_string(k) : "") + ".tmp";
    int fd;
    {
      BlockSignals block;  // made and entered in the signals' table at once
      fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) slot_ = enter_temp(temp_);
    }
    if (fd >= 0) {
      if (replaces) {
        // Root keeps the owner and group; a user keeps the group where a member of it (a report
        // shared with a project's group).
        if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
          // Not allowed, or a file system without owners (a FAT stick): it keeps the ones it got.
        }
        ::fchmod(fd, earlier.st_mode & 0777);
      }
      auto own = std::make_unique<FdOStream>(fd);
      own_ = own.get();
      out_ = std::move(own);
      return;
    }
    if (errno != EEXIST) break;
  }
  const std::string why = std::strerror(errno);
  temp_.clear();
  FATAL("Cannot open " << what_ << " " << q(target) << ": cannot create a file in its folder ("
                       << why << ")");
}

void ReplaceFile::drop_temp() {
  std::remove(temp_.c_str());
  leave_temp(slot_);
  slot_ = -1;
}

ReplaceFile::~ReplaceFile() {
  if (!done_ && !temp_.empty()) {
    if (own_) own_->close();
    drop_temp();
  }
  if (!done_ && !own_ && out_) out_->flush();  // a shared buffer outlives this stream
  if (close_check_ >= 0) ::close(close_check_);
}

bool ReplaceFile::commit() {
  done_ = true;
  out_->flush();
  bool written = own_ ? own_->close() : !out_->fail();
  if (close_check_ >= 0) {
    if (::close(close_check_) != 0) written = false;
    close_check_ = -1;
  }
  if (temp_.empty()) {  // written in place
    if (!written) FATAL("Cannot write " << what_ << " " << q(target_) << " in full");
    return true;
  }
  if (!written) {
    drop_temp();
    FATAL("Cannot write " << what_ << " " << q(target_) << " in full; it is left as it was");
  }
  // A run whose messages were lost ends non-zero: it leaves the earlier report as it was.
  if (!RunOutputs::messages_ok()) {
    drop_temp();
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    drop_temp();
    FATAL("Cannot replace " << what_ << " " << q(target_) << " (" << why << ")");
  }
  leave_temp(slot_);
  slot_ = -1;
  return true;
}
