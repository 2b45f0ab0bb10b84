// Writing a report whole or not at all.
//
// `check_output_path` is called before the long work starts: a report in a folder that does not
// exist or takes no new file (for a link, the folder it points into), a report path that is a
// folder, a report path that names one of the run's inputs (the same file, also through a link or
// another spelling of its path) and an existing file the user may not write are fatal before
// anything is read or written. `ReplaceFile` writes into a temporary file beside the target and
// renames it over the target once the last write and the close succeeded, so a run that fails (a
// full disk, a fatal error) never leaves a partial report under the real name, and an earlier
// report stays as it was.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Fatal unless path can take a report: what names it in the message ("report file").
void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what);

// Fatal when a file named by BASE_ERR_OUT or BASE_TRC_OUT is one of the inputs or one of the
// outputs (the same file under any spelling or through a link, also one not written yet); the
// mode is first turned to standard error, so the file named is left as it was. Call it while the
// modes are held (hold_mode_files in base/error.h), before open_mode_files.
void check_mode_files(const std::vector<std::string>& inputs,
                      const std::vector<std::pair<std::string, const char*>>& outputs);

class ReplaceFile {
 public:
  // Creates the temporary file "<folder>/.<name>.<pid>.tmp" (a free name: a counter is added when
  // it is taken) beside target, with the permission bits of the file it will replace; fatal when
  // it cannot be created. A run killed before the commit leaves that file behind. A target that is a link is
  // replaced where it points (also a file not written yet), so the link stays; a device or a pipe
  // (/dev/stdout) is written in place.
  ReplaceFile(const std::string& target, const char* what);
  // Removes the temporary file unless commit ran.
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  std::ostream& stream() { return out_; }
  const std::string& temp_path() const { return temp_; }

  // Flushes and closes the file; when every write succeeded, renames it over the target. A failed
  // write, close or rename removes the temporary file and is fatal, naming the target.
  void commit();

 private:
  std::string target_;
  std::string temp_;
  std::string what_;
  std::ofstream out_;
  bool done_ = false;
};
