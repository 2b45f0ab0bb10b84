// Writing a report whole or not at all.
//
// `check_output_path` is called before the long work starts: a report in a folder that does not
// exist or takes no new file (for a link, the folder it points into), a report path that is a
// folder, a report path that names one of the run's inputs (the same file, also through a link or
// another spelling of its path) and an existing file the user may not write are fatal before
// anything is read or written. `ReplaceFile` writes into a temporary file beside the target and
// renames it over the target once the last write and the close succeeded, so a run that fails (a
// full disk, a fatal error) never leaves a partial report under the real name, and an earlier
// report stays as it was. A name that leads to one of the process's open descriptors
// (`/dev/stdout`, `/dev/stderr`, `/dev/fd/N`, `/proc/self/fd/N`, also through links) is the stream
// the shell set up: it is written through that descriptor, in place, never truncated nor
// replaced, so `>> file` appends and `2>&1` keeps the order of messages and rows.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// The descriptor number a name leads to when it names an entry of the process's descriptor folder
// (`/dev/stdout`, `/dev/stderr`, `/dev/fd/N`, `/proc/self/fd/N`, also through links), whether that
// descriptor is open or not; -1 for any other name.
int output_descriptor(const std::string& path);

// A buffer writing through a descriptor it owns (-1: every write fails).
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd);
  ~FdBuf() override;
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  // Writes what is buffered and closes the descriptor; false when a write or the close failed.
  // Later writes fail.
  bool close();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();
  int fd_;
  char buf_[1 << 16];
};

// An output stream on a descriptor it owns; a failed stream when the descriptor is -1.
class FdOStream : public std::ostream {
 public:
  explicit FdOStream(int fd);
  // Flushes and closes the descriptor; false when any write or the close failed.
  bool close();

 private:
  FdBuf buf_;
};

// Fatal unless path can take a report: what names it in the message ("report file"). Also refused:
// a name or path too long for the report or its temporary file, a loop of links, a descriptor
// name whose descriptor is not open for writing or leads to an input.
void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what);

// Fatal when a file named by BASE_ERR_OUT or BASE_TRC_OUT is one of the inputs or one of the
// outputs (the same file under any spelling or through a link, also one not written yet; two
// descriptor names may lead to one file, as `2>&1` sets up), and when the file cannot be opened for
// writing (a folder, a missing folder, a loop of links, a file the user may not write), naming the
// reason; the mode is first turned to standard error, so the file named is left as it was. Call it
// while the modes are held (hold_mode_files in base/error.h), before open_mode_files.
void check_mode_files(const std::vector<std::string>& inputs,
                      const std::vector<std::pair<std::string, const char*>>& outputs);

class ReplaceFile {
 public:
  // Creates the temporary file "<folder>/.<name>.<pid>.tmp" (a free name: a counter is added when
  // it is taken) beside target, with the permission bits of the file it will replace, and writes
  // through the descriptor that created it (so a mode that denies the owner writing still lets the
  // report be written); fatal when it cannot be created. A run killed before the commit leaves
  // that file behind. A target that is a link is replaced where it points (also a file not written
  // yet), so the link stays; a device or a pipe is written in place; a name that leads to an open
  // descriptor (/dev/stdout) is written through that descriptor, where it stands.
  ReplaceFile(const std::string& target, const char* what);
  // Removes the temporary file unless commit ran.
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  std::ostream& stream() { return *out_; }
  const std::string& temp_path() const { return temp_; }

  // Flushes and closes the file; when every write succeeded, renames it over the target. A failed
  // write, close or rename removes the temporary file and is fatal, naming the target.
  void commit();

 private:
  std::string target_;
  std::string temp_;
  std::string what_;
  std::unique_ptr<FdOStream> out_;
  bool done_ = false;
  // Written in place: standard error and std::clog are tied to the report until the commit, so
  // rows written before a message precede it where both go to one file (2>&1).
  std::ostream* err_tie_ = nullptr;
  std::ostream* log_tie_ = nullptr;
  bool tied_ = false;
  void tie_messages();
  void untie_messages();
};
