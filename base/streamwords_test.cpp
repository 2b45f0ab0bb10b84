// The names of an options text that lead to a standard stream's file: every form a name comes in
// is found, and a word that names nothing costs no look-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/outfile.h"
#include "base/scratch_testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Standard error on a file of a scratch folder, which is the working folder, for one test.
class StreamWords : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kit_testing::scratch_dir("words");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    saved_err_ = dup(2);
    fs::create_directory("sub");
    for (const char* f : {"log.txt", "my log.txt", "other.txt"}) std::ofstream(f) << "";
  }
  void TearDown() override {
    dup2(saved_err_, 2);
    close(saved_err_);
    fs::current_path(old_cwd_);
  }
  // Standard error goes to file (appended, open for writing only).
  void err_to(const std::string& file) {
    const int f = open(file.c_str(), O_WRONLY | O_APPEND);
    dup2(f, 2);
    close(f);
  }
  // The names of text that add_stream_words takes for inputs.
  static std::vector<std::string> found(const std::string& text) {
    std::vector<std::string> inputs;
    add_stream_words({text}, inputs);
    return inputs;
  }
  // text as UTF-16, little- or big-endian, with the mark or without.
  static std::string utf16(const std::string& ascii, bool big_endian, bool mark) {
    std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
      out += big_endian ? '\0' : c;
      out += big_endian ? c : '\0';
    }
    return out;
  }

  std::string dir_;
  fs::path old_cwd_;
  int saved_err_ = -1;
};

TEST_F(StreamWords, EveryFormOfANameLeadingToTheStreamsFileIsFound) {
  fs::create_symlink("log.txt", "flink");
  fs::create_symlink(dir_, "dlink");
  fs::create_directory("locked");
  std::ofstream("locked/log2.txt") << "";
  chmod("locked", 0311);  // searched, not read: its names are looked up
  const int reader = open("log.txt", O_RDONLY);
  const std::string fd = std::to_string(reader);
  // A thread's id is found under /proc, never listed there.
  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
    done.get_future().wait();
  });
  const std::string thread_fd = "/proc/" + std::to_string(tid.get_future().get()) + "/fd/" + fd;
  const struct {
    std::string text;
    const char* stream_file;  // standard error goes here
    std::string name;         // the name found; "" for none
  } cases[] = {
      {"SetsOrfs = log.txt\n", "log.txt", "log.txt"},
      {"x = ./log.txt\n", "log.txt", "./log.txt"},
      {"x = sub/../log.txt\n", "log.txt", "sub/../log.txt"},
      {"x = " + dir_ + "/log.txt\n", "log.txt", dir_ + "/log.txt"},
      {"x = dlink/sub/../flink\n", "log.txt", "dlink/sub/../flink"},
      {"x = /dev/fd/" + fd + "\n", "log.txt", "/dev/fd/" + fd},
      {"x = /proc/self/fd/" + fd + "\n", "log.txt", "/proc/self/fd/" + fd},
      {"x = locked/log2.txt\n", "locked/log2.txt", "locked/log2.txt"},
      {"x = " + thread_fd + "\n", "log.txt", thread_fd},
      // Separators: TAB, NUL, quotes, ';', ',', a no-break space; a comment after the name.
      {"a\tb\tlog.txt\n", "log.txt", "log.txt"},
      {"SetsOrfs x\0log.txt\n"s, "log.txt", "log.txt"},
      {"SetsOrfs = \"log.txt\"\n", "log.txt", "log.txt"},
      {"SetsOrfs = 'log.txt'\n", "log.txt", "log.txt"},
      {"SetsOrfs = log.txt;\n", "log.txt", "log.txt"},
      {"SetsOrfs = log.txt,other.txt\n", "log.txt", "log.txt"},
      {"SetsOrfs =\xC2\xA0log.txt\xC2\xA0\n", "log.txt", "log.txt"},
      {"SetsOrfs = log.txt # band sets\n", "log.txt", "log.txt"},
      {"SetsOrfs = \xE2\x80\x9Clog.txt\xE2\x80\x9D\n", "log.txt", "log.txt"},
      {"SetsOrfs = [log.txt]\n", "log.txt", "log.txt"},
      {"SetsOrfs = (log.txt)\n", "log.txt", "log.txt"},
      {"SetsOrfs = <log.txt>\n", "log.txt", "log.txt"},
      {"SetsOrfs = `log.txt`\n", "log.txt", "log.txt"},
      {"SetsOrfs:log.txt\n", "log.txt", "log.txt"},
      {"SetsOrfs = \xC2\xABlog.txt\xC2\xBB\xE2\x80\xAF;\n", "log.txt", "log.txt"},
      // A name holding a blank that ends a line, bare or in quotes, or before a comment.
      {"SetsOrfs : my log.txt\n", "my log.txt", "my log.txt"},
      {"SetsOrfs = \"my log.txt\";\n", "my log.txt", "my log.txt"},
      {"{ s 2 my log.txt\n", "my log.txt", "my log.txt"},
      {"SetsOrfs = my log.txt # band sets\n", "my log.txt", "my log.txt"},
      {"SetsOrfs = \"my log.txt\"\t# band sets\n", "my log.txt", "my log.txt"},
      // UTF-16, both byte orders, with the mark and without, CR LF line ends.
      {utf16("[Tables]\r\nSetsOrfs = log.txt\r\n", false, true), "log.txt", "log.txt"},
      {utf16("[Tables]\r\nSetsOrfs = log.txt\r\n", false, false), "log.txt", "log.txt"},
      {utf16("[Tables]\nSetsOrfs = my log.txt\n", true, true), "my log.txt", "my log.txt"},
      {utf16("[Tables]\nSetsOrfs = log.txt\n", true, false), "log.txt", "log.txt"},
      // No input: a comment line, a descriptor open for writing only, a name leading elsewhere.
      {"# messages go to log.txt\n", "log.txt", ""},
      {"x = /dev/stderr\n", "log.txt", ""},
      {"x = other.txt\n", "log.txt", ""},
  };
  for (const auto& c : cases) {
    err_to(c.stream_file);
    const std::vector<std::string> names = found(c.text);
    if (c.name.empty()) {
      EXPECT_TRUE(names.empty()) << c.text << " found " << names.front();
    } else {
      EXPECT_EQ(names, std::vector<std::string>{c.name}) << c.text;
    }
  }
  done.set_value();
  thread.join();
  close(reader);
  chmod("locked", 0755);
}

// A name holding a blank that ends its line is found by its end without the separators that
// close it, however many: a name of NAME_MAX bytes in quotes, a spreadsheet row's empty cells.
TEST_F(StreamWords, ANameHoldingABlankIsFoundHoweverLongTheSeparatorsClosingIt) {
  const std::string longest = "my " + std::string(NAME_MAX - 7, 'b') + ".txt";
  std::ofstream(longest) << "";
  const struct {
    std::string text, name;
  } cases[] = {
      {"SetsOrfs = \"" + longest + "\";\n", longest},
      {"SetsOrfs,my log.txt" + std::string(NAME_MAX, ',') + "\n", "my log.txt"},
  };
  for (const auto& c : cases) {
    err_to(c.name);
    EXPECT_EQ(found(c.text), std::vector<std::string>{c.name}) << c.text.substr(0, 40);
  }
}

TEST_F(StreamWords, AWordThatNamesNothingCostsNoLookup) {
  err_to("log.txt");
  // Distinct words naming nothing: bare, in a folder that exists or not, absolute, above the
  // working folder, and lines of many words, whose tails name nothing either.
  std::string text = "[Tables]\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string w = "w" + std::to_string(i);
    text += w + " sub/" + w + " nosuch/" + w + "\t/nosuch/" + w + " ../" + w + "x = \"" + w +
            "\";\n";
  }
  text += std::string(3 * PATH_MAX, 'a') + "\n";
  const std::size_t before = StandardStreamFiles::lookups();
  EXPECT_TRUE(found(text).empty());
  EXPECT_TRUE(found(text + text).empty());
  EXPECT_EQ(StandardStreamFiles::lookups(), before);
  // A name that leads to a file is looked up once, however often it stands there.
  std::string others;
  for (int i = 0; i < 1000; ++i) others += "x = other.txt\n";
  EXPECT_TRUE(found(others).empty());
  EXPECT_EQ(StandardStreamFiles::lookups(), before + 1);
}

TEST_F(StreamWords, NothingIsLookedUpWhereNoStreamGoesToAFile) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::fflush(stdout);
  const int saved_out = dup(1);
  dup2(p[1], 1);
  dup2(p[1], 2);
  const std::size_t before = StandardStreamFiles::lookups();
  const bool none = StandardStreamFiles().streams() == 0;
  const std::vector<std::string> names = found("log.txt other.txt\n");
  const std::size_t after = StandardStreamFiles::lookups();
  dup2(saved_out, 1);
  close(saved_out);
  close(p[0]);
  close(p[1]);
  EXPECT_TRUE(none);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(after, before);
}

}  // namespace
