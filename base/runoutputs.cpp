// The run's outputs (base/outfile.h): the plan of every output of one run, the standard streams
// included, with the buffers that write each file in place and the messages held until the
// standard streams are known to reach no input.
#include "base/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <iostream>

#include "base/error.h"
#include "base/outfile_internal.h"

using namespace outfile_internal;

// Where an output is written: a file (device and inode) written in place or replaced or
// truncated, or a path not written yet; desc names it in a message ("the report file r.txt").
struct RunOutputs::Target {
  bool in_place = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string created;
  std::string desc;
};

struct RunOutputs::Buffer {
  dev_t dev;
  ino_t ino;
  std::unique_ptr<FdBuf> buf;
};

RunOutputs* RunOutputs::active_ = nullptr;

RunOutputs::RunOutputs() {
  if (active_) FATAL("a run's outputs are planned twice");
  // Before anything is opened: the descriptors a name may mean.
  g_open_at_start = open_descriptors();
  g_in_run = true;
  // Before any file is opened: a closed standard descriptor would be taken by the next file
  // opened, which the stream's writes would then reach.
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lower descriptors are open: the lowest free number is fd.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      FATAL("cannot open descriptor " << fd << " on /dev/null");
    opened_null_[fd] = true;
  }
  active_ = this;
  flush_standard_streams();
  saved_bufs_[0] = std::cout.rdbuf();
  saved_bufs_[1] = std::cerr.rdbuf();
  saved_bufs_[2] = std::clog.rdbuf();
  // A stream that failed before the run is tried afresh; its state is given back at the end.
  saved_states_[0] = std::cout.rdstate();
  saved_states_[1] = std::cerr.rdstate();
  saved_states_[2] = std::clog.rdstate();
  for (std::ostream* s : {&std::cout, &std::cerr, &std::clog}) s->clear();
  Target out, err;
  out.in_place = err.in_place = out.exists = err.exists = true;
  out.desc = "the file standard output goes to";
  err.desc = "the file standard error goes to";
  struct stat st;
  if (::fstat(1, &st) == 0) out.dev = st.st_dev, out.ino = st.st_ino;
  if (::fstat(2, &st) == 0) err.dev = st.st_dev, err.ino = st.st_ino;
  targets_ = {out, err};
  out_buf_ = buffer_for(::fcntl(1, F_DUPFD_CLOEXEC, 0));
  err_buf_ = buffer_for(::fcntl(2, F_DUPFD_CLOEXEC, 0));
  std::cout.rdbuf(out_buf_);
  std::cerr.rdbuf(err_buf_);
  std::clog.rdbuf(err_buf_);
  catch_end_signals();
  lower_cpu_limit();
}

RunOutputs::~RunOutputs() {
  get_error_mode().leave_run();
  get_trace_mode().leave_run();
  if (holding_) {
    holding_ = false;
    out_buf_->release();
    err_buf_->release();
  }
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::cout.rdbuf(saved_bufs_[0]);
  std::cerr.rdbuf(saved_bufs_[1]);
  std::clog.rdbuf(saved_bufs_[2]);
  std::cout.clear(saved_states_[0]);
  std::cerr.clear(saved_states_[1]);
  std::clog.clear(saved_states_[2]);
  buffers_.clear();
  restore_cpu_limit();
  release_end_signals();
  for (int fd = 0; fd < 3; ++fd)
    if (opened_null_[fd]) ::close(fd);
  g_open_at_start.clear();
  g_in_run = false;
  active_ = nullptr;
}

FdBuf* RunOutputs::buffer_for(int fd) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    for (Buffer& b : buffers_)
      if (b.dev == st.st_dev && b.ino == st.st_ino) {
        ::close(fd);
        return b.buf.get();
      }
  } else {
    st.st_dev = 0;
    st.st_ino = 0;
  }
  buffers_.push_back({st.st_dev, st.st_ino, std::make_unique<FdBuf>(fd)});
  return buffers_.back().buf.get();
}

std::streambuf* RunOutputs::shared_buffer(int fd) {
  return active_ ? active_->buffer_for(fd) : nullptr;
}

const RunOutputs::Target* RunOutputs::meets(const Target& t) const {
  for (const Target& o : targets_) {
    const bool same = t.exists ? o.exists && o.dev == t.dev && o.ino == t.ino
                               : !o.exists && o.created == t.created;
    // Both written in place: they share the file's buffer.
    if (same && !(t.in_place && o.in_place)) return &o;
  }
  return nullptr;
}

RunOutputs::Target RunOutputs::target_of(const std::string& name) {
  Target t;
  struct stat st;
  const int d = output_descriptor(name);
  if ((d >= 0 && ::fstat(d, &st) == 0) || (d < 0 && ::stat(name.c_str(), &st) == 0)) {
    t.exists = true;
    t.in_place = d >= 0 || !S_ISREG(st.st_mode);
    t.dev = st.st_dev;
    t.ino = st.st_ino;
  } else {
    t.created = created_path(name);
  }
  return t;
}

void RunOutputs::add_report(const std::string& path, const std::vector<std::string>& inputs,
                            const char* what) {
  check_output_path(path, inputs, what);
  Target t = target_of(path);
  if (const Target* o = meets(t))
    FATAL(what << " " << q(path) << " is " << o->desc << "; an output of its own is needed");
  t.desc = std::string("the ") + what + " " + q(path);
  targets_.push_back(t);
}

void RunOutputs::add_mode_files(const std::vector<std::string>& inputs) {
  const std::pair<ActiveMode*, const char*> modes[] = {{&get_error_mode(), "BASE_ERR_OUT"},
                                                       {&get_trace_mode(), "BASE_TRC_OUT"}};
  for (const auto& [mode, var] : modes) {
    const std::string file = mode->file();
    if (file.empty()) continue;
    for (const std::string& in : inputs) {
      if (no_input(in) || !same_file(file, in)) continue;
      mode->drop_file();
      FATAL(var << " " << q(file) << " is the input " << q(in) << "; refusing to overwrite it");
    }
    const std::string fault = open_fault(file);
    if (!fault.empty()) {
      mode->drop_file();
      FATAL(var << " " << q(file) << " cannot be opened for writing (" << fault << ")");
    }
    Target t = target_of(file);
    if (const Target* o = meets(t)) {
      mode->drop_file();
      FATAL(var << " " << q(file) << " is " << o->desc << "; an output of its own is needed");
    }
    t.desc = std::string("the file ") + var + " names, " + q(file);
    targets_.push_back(t);
  }
}

void RunOutputs::hold_messages(std::function<std::vector<std::string>()> inputs) {
  flush_standard_streams();
  known_inputs_ = std::move(inputs);
  holding_ = true;
  out_buf_->hold();
  err_buf_->hold();
}

void RunOutputs::release_messages(const std::vector<std::string>& inputs) {
  holding_ = false;
  known_inputs_ = nullptr;
  flush_standard_streams();
  // Both streams are checked before anything is released: a stream on an input takes nothing,
  // the refusal included, which goes only to a stream that reaches no input (standard output's
  // to standard error, standard error's to standard output where the error mode writes there);
  // where both reach inputs, nothing is written at all.
  const std::pair<int, const char*> streams[] = {{2, "standard error"}, {1, "standard output"}};
  const std::string* reached[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k)
    for (const std::string& in : inputs)
      if (!reached[k] && !no_input(in) && descriptor_is_file(streams[k].first, in))
        reached[k] = &in;
  if (reached[0]) err_buf_->discard();
  if (reached[1]) out_buf_->discard();
  out_buf_->release();
  err_buf_->release();
  for (int k = 0; k < 2; ++k)
    if (reached[k])
      FATAL(streams[k].second << " goes to the input " << q(*reached[k])
                              << "; refusing to write to it");
}

void RunOutputs::before_fatal() {
  if (!active_ || !active_->holding_) return;
  const auto inputs = std::move(active_->known_inputs_);
  active_->holding_ = false;  // a fatal error raised from here writes at once
  active_->release_messages(inputs ? inputs() : std::vector<std::string>{});
}

bool RunOutputs::messages_ok() {
  bool ok = true;
  for (std::ostream* s : {&std::cout, &std::cerr, &std::clog}) {
    s->flush();
    ok = ok && !s->bad();
  }
  if (active_) ok = ok && active_->out_buf_->ok() && active_->err_buf_->ok();
  return get_error_mode().stream_ok() && get_trace_mode().stream_ok() && ok;
}
