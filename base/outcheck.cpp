// The checks of one output (base/outfile.h): everything that can make a report, an error file or a
// trace file fail is found before the work, by asking the file system or by opening where the
// target is not a regular file.
#include "base/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/outfile_internal.h"

namespace outfile_internal {

std::string no_descriptor(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  if (name.empty() || name == ".") return "no open descriptor has that name";
  return "no open descriptor is named " + q(name);
}

// Why an existing file that is not a regular one cannot be written ("" when it can). A named pipe
// is only asked whether it may be written: opening it reaches the other end (a pipe's reader takes
// the check's close for the end of the output). Anything else is opened for writing and closed at
// once, so /dev/tty without a terminal or a socket fails here with its reason.
std::string special_fault(const std::string& file, const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return ::access(file.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

// Why an error or trace file cannot be opened for writing ("" when it can); the file is neither
// made nor truncated. An existing file is opened as the mode will open it, O_CREAT included, so a
// refusal of the system's (another user's file in a sticky folder) shows here. A new file needs a
// folder that takes it.
std::string open_fault(const std::string& file) {
  if (file.size() >= PATH_MAX) return std::strerror(ENAMETOOLONG);
  const int d = output_descriptor(file);
  if (d >= 0) return descriptor_fault(d, false);
  if (in_descriptor_folder(file)) return no_descriptor(file);
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return special_fault(file, st);
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "";
  }
  if (errno != ENOENT) return std::strerror(errno);
  const fs::path dir = folder_of(written_path(file));
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

}  // namespace outfile_internal

using namespace outfile_internal;

void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what) {
  if (path.empty()) FATAL(what << ": the file name is empty");
  if (path.size() >= PATH_MAX)
    FATAL(what << " " << q(path) << ": the name is too long (" << path.size() << " bytes, "
               << std::strerror(ENAMETOOLONG) << ")");
  // A stream the shell set up is written where it stands: it needs only to take output and to be
  // none of the inputs.
  if (const int fd = output_descriptor(path); fd >= 0) {
    const std::string fault = descriptor_fault(fd, false);
    if (!fault.empty()) FATAL(what << " " << q(path) << ": " << fault);
    for (const std::string& in : inputs)
      if (!no_input(in) && descriptor_is_file(fd, in))
        FATAL(what << " " << q(path) << " is the input " << q(in) << "; refusing to overwrite it");
    return;
  }
  // The descriptor folder holds descriptors only: any other name there ("01", "x") is none.
  if (in_descriptor_folder(path)) FATAL(what << " " << q(path) << ": " << no_descriptor(path));
  std::error_code ec;
  const fs::path p(path);
  if (fs::is_directory(p, ec)) FATAL(what << " " << q(path) << " is a folder");
  // A loop of links leads to no file: following it as far as it goes would replace a link the
  // user did not name.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 &&
      errno == ELOOP)
    FATAL(what << " " << q(path) << " is a loop of links (" << std::strerror(ELOOP) << ")");
  // A device, a pipe or a socket is written in place: it must take output now, not after the work.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const std::string fault = special_fault(path, st);
    if (!fault.empty())
      FATAL(what << " " << q(path) << " cannot be opened for writing (" << fault << ")");
  }
  const fs::path written = written_path(p);
  const fs::path dir = folder_of(written);
  const int dir_fault = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (dir_fault != 0 && dir_fault != ENOENT && dir_fault != ENOTDIR)  // a loop, no search right
    FATAL(what << " " << q(path) << ": folder " << q(dir.string()) << " cannot be reached ("
               << std::strerror(dir_fault) << ")");
  if (dir_fault == ENOTDIR)  // a file where the path needs a folder (report.txt/x)
    FATAL(what << " " << q(path) << ": " << std::strerror(ENOTDIR));
  if (dir_fault != 0)
    FATAL(what << " " << q(path) << ": folder " << q(dir.string()) << " does not exist");
  const struct stat dir_st = st;
  // The report and its hidden temporary file ".<name>.<pid>.tmp" must both fit the folder's
  // longest file name, or the run fails once the work is done.
  const long longest = name_max(dir);
  const std::string name = written.filename().string();
  if (static_cast<long>(name.size()) > longest)
    FATAL(what << " " << q(path) << ": the name is too long (" << name.size()
               << " bytes, more than " << longest << "; " << std::strerror(ENAMETOOLONG) << ")");
  if (!fs::exists(written, ec) || fs::is_regular_file(written, ec)) {
    const std::string temp = temp_stem(written) + ".tmp";
    const std::size_t temp_size = fs::path(temp).filename().string().size();
    if (static_cast<long>(temp_size) > longest)
      FATAL(what << " " << q(path) << ": the name is too long for the temporary file written "
                 << "beside it (" << temp_size << " bytes, more than " << longest << ")");
    if (temp.size() >= PATH_MAX)
      FATAL(what << " " << q(path) << ": the path is too long for the temporary file written "
                 << "beside it (" << temp.size() << " bytes, more than " << PATH_MAX - 1 << ")");
  }
  // The report is written into a new file beside its target: a folder that takes no new file
  // would fail only after the work.
  if (!fs::exists(p, ec) || fs::is_regular_file(p, ec)) {
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      const std::string why = std::strerror(errno);
      FATAL(what << " " << q(path) << ": folder " << q(dir.string()) << " takes no new file ("
                 << why << ")");
    }
  }
  if (!fs::exists(p, ec)) return;  // a new file cannot be one of the inputs
  for (const std::string& in : inputs) {
    std::error_code e2;
    if (!no_input(in) && fs::equivalent(p, fs::path(in), e2))
      FATAL(what << " " << q(path) << " is the input " << q(in) << "; refusing to overwrite it");
  }
  // The report replaces the file by a rename, which needs no right to write the file itself: an
  // earlier report the user may not write (write-protected to keep it) is refused here, as
  // opening it for writing would have been.
  if (fs::is_regular_file(p, ec) && ::access(path.c_str(), W_OK) != 0) {
    const std::string why = std::strerror(errno);
    FATAL(what << " " << q(path) << " may not be written (" << why << "); it is left as it was");
  }
  // In a sticky folder (/tmp) only the owner of a file, of the folder, or root may replace it:
  // the rename would fail once the work is done.
  struct stat file_st;
  const uid_t me = ::geteuid();
  if ((dir_st.st_mode & S_ISVTX) && me != 0 && dir_st.st_uid != me &&
      ::stat(written.c_str(), &file_st) == 0 && S_ISREG(file_st.st_mode) && file_st.st_uid != me)
    FATAL(what << " " << q(path) << " belongs to another user in the sticky folder "
               << q(dir.string()) << ": it cannot be replaced (" << std::strerror(EPERM)
               << "); it is left as it was");
}

