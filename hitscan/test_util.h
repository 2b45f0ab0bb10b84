// Helpers shared by hitscan's tests: capture of the two message streams and scratch files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hitscan/streams.h"

namespace hstest {

inline std::string readAll(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

inline std::string readFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return "<missing>";
  std::string s = readAll(f);
  fclose(f);
  return s;
}

inline std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Points g_hStdout and g_hStderr at temporary files for the life of the object.
class CapturedStreams {
 public:
  CapturedStreams() : m_out(tmpfile()), m_err(tmpfile()) {
    g_hStdout = m_out;
    g_hStderr = m_err;
  }
  ~CapturedStreams() {
    g_hStdout = nullptr;
    g_hStderr = nullptr;
    fclose(m_out);
    fclose(m_err);
  }
  FILE* out() const { return m_out; }
  FILE* err() const { return m_err; }
  std::string outText() const { return readAll(m_out); }
  std::string errText() const { return readAll(m_err); }

 private:
  FILE* m_out;
  FILE* m_err;
};

// A scratch directory removed with its files at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/hitscan_test_XXXXXX";
    m_dir = mkdtemp(tmpl);
  }
  ~ScratchDir() {
    for (const std::string& f : m_files) unlink(f.c_str());
    rmdir(m_dir.c_str());
  }
  std::string path(const std::string& name) {
    std::string p = m_dir + "/" + name;
    m_files.push_back(p);
    return p;
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = path(name);
    FILE* f = fopen(p.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return p;
  }

 private:
  std::string m_dir;
  std::vector<std::string> m_files;
};

}  // namespace hstest
