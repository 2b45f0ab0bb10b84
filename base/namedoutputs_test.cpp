// The outputs an options text names: every name a guarded file goes by is found whatever stands
// around it, no longer name counts for it, and the search costs no look-up per word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/encoding_testing.h"
#include "base/outfile.h"
#include "base/scratch_testing.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::encoded;
using namespace std::string_literals;

// A scratch folder as the working folder, standard error kept aside and put back.
class NamedOutputsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kit_testing::scratch_dir("named");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    saved_err_ = dup(2);
    fs::create_directory("sub");
    for (const char* f : {"sets.txt", "other.txt", "sets.txt.bak", "mysets.txt", "my sets.txt",
                          "sets(1).txt", "(old) sets.txt", "[2024] sets.txt", "O'Brien.txt",
                          "a,b.txt", "run.log"})
      std::ofstream(f) << "";
  }
  void TearDown() override {
    dup2(saved_err_, 2);
    close(saved_err_);
    fs::current_path(old_cwd_);
  }
  // Standard error goes to file (appended, open for writing only), or to a pipe for "".
  void err_to(const std::string& file) {
    if (file.empty()) {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      dup2(p[1], 2);
      close(p[0]);
      close(p[1]);
      return;
    }
    const int f = open(file.c_str(), O_WRONLY | O_APPEND);
    dup2(f, 2);
    close(f);
  }
  // The paths add_named adds for text.
  static std::vector<std::string> found(const std::string& text) {
    const kit_testing::OwnOutputAside aside;  // only standard error's file is guarded
    std::vector<std::string> inputs;
    NamedOutputs().add_named({text}, inputs);
    return inputs;
  }
  // Whether the one path found leads to file.
  static bool leads_to(const std::vector<std::string>& paths, const std::string& file) {
    std::error_code ec;
    return paths.size() == 1 && fs::equivalent(paths[0], file, ec);
  }
  std::string dir_;
  fs::path old_cwd_;
  int saved_err_ = -1;
};

TEST_F(NamedOutputsTest, EveryNameOfAGuardedFileIsFoundWhateverSurroundsIt) {
  fs::create_symlink("sets.txt", "flink");
  fs::create_symlink(dir_, "dlink");
  fs::create_hard_link("sets.txt", "hard.txt");
  fs::create_hard_link("other.txt", "other");
  fs::create_directory_symlink("/dev/fd", "fds");
  std::ofstream("sub/err.txt") << "";
  fs::create_hard_link("sub/err.txt", "sub/hard.txt");
  fs::create_symlink("err.txt", "sub/link.txt");
  const int reader = open("sets.txt", O_RDONLY);
  const int writer = open("other.txt", O_WRONLY);
  const std::string in_fd = std::to_string(reader), out_fd = std::to_string(writer);
  struct Case {
    std::string text;
    std::string stream_file;  // standard error goes here
    bool found;
  };
  std::vector<Case> cases = {
      // What a word processor, a paste or a hurried line puts around a name.
      {"SetsOrfs = \xE2\x80\x9Esets.txt\xE2\x80\x9C\n", "sets.txt", true},
      {"SetsOrfs = \xE2\x80\x9Asets.txt\xE2\x80\x98\n", "sets.txt", true},
      {"SetsOrfs = \xE2\x80\xB9sets.txt\xE2\x80\xBA\n", "sets.txt", true},
      {"SetsOrfs = \xE3\x80\x8Csets.txt\xE3\x80\x8D\n", "sets.txt", true},
      {"SetsOrfs = \xEF\xBC\x82sets.txt\xEF\xBC\x82\n", "sets.txt", true},
      {"SetsOrfs = sets.txt\xEF\xBC\x8Cother.txt\n", "sets.txt", true},
      {"SetsOrfs = sets.txt\xE3\x80\x81\n", "sets.txt", true},
      {"SetsOrfs = sets.txt#band sets\n", "sets.txt", true},
      {"SetsOrfs = sets.txt # band sets\n", "sets.txt", true},
      {"SetsOrfs = \"sets.txt\"\n", "sets.txt", true},
      {"SetsOrfs = sets.txt:bands\n", "sets.txt", true},
      {"SetsOrfs:sets.txt\n", "sets.txt", true},
      {"SetsOrfs = sets.txt// band sets\n", "sets.txt", true},
      {"SetsOrfs =\xA0sets.txt\xA0\n", "sets.txt", true},
      {"SetsOrfs x\0sets.txt\0\n"s, "sets.txt", true},
      {"sets.txt", "sets.txt", true},
      {"  \tsets.txt\r\n", "sets.txt", true},
      // ASCII letters in either case.
      {"SetsOrfs = SETS.TXT\n", "sets.txt", true},
      // Names holding what once separated words.
      {"SetsOrfs\tsets(1).txt\tband sets\n", "sets(1).txt", true},
      {"SetsOrfs = sets(1).txt extra\n", "sets(1).txt", true},
      {"SetsOrfs (old) sets.txt\n", "(old) sets.txt", true},
      {"SetsOrfs [2024] sets.txt\n", "[2024] sets.txt", true},
      {"SetsOrfs O'Brien.txt x\n", "O'Brien.txt", true},
      {"SetsOrfs a,b.txt x\n", "a,b.txt", true},
      {"SetsOrfs : my sets.txt\n", "my sets.txt", true},
      {"SetsOrfs = \"my sets.txt\"\t# band sets\n", "my sets.txt", true},
      // Other spellings of the path, other names of the file, its descriptor.
      {"x = sub/../sets.txt\n", "sets.txt", true},
      {"x = " + dir_ + "/sets.txt\n", "sets.txt", true},
      {"x = dlink/sets.txt\n", "sets.txt", true},
      {"x = dlink/sub/../flink\n", "sets.txt", true},
      {"x = hard.txt\n", "sets.txt", true},
      {"x = /dev/fd/" + in_fd + "\n", "sets.txt", true},
      {"x = /proc/self/fd/" + in_fd + "\n", "sets.txt", true},
      {"x = /proc/thread-self/fd/" + in_fd + "\n", "sets.txt", true},
      {"x = /dev/fd/./" + in_fd + "\n", "sets.txt", true},
      {"x = /dev//fd/" + in_fd + "\n", "sets.txt", true},
      {"x = /proc/self/./fd/" + in_fd + "\n", "sets.txt", true},
      {"x = fds/" + in_fd + "\n", "sets.txt", true},
      {"x = /dev/./stdin\n", "sets.txt", true},
      // A '#' that does not begin its line begins no comment; a mark begins the text only; a
      // lone CR ends a comment line.
      {"x = 1 # was sets.txt\n", "sets.txt", true},
      {"\xEF\xBB\xBFsets.txt\n", "sets.txt", true},
      {"x\n\xEF\xBB\xBF# sets.txt\n", "sets.txt", true},
      {"# fixture run\rSetsOrfs = sets.txt\r", "sets.txt", true},
      // Other names beside a file outside the working folder.
      {"x = sub/hard.txt\n", "sub/err.txt", true},
      {"x = sub/link.txt\n", "sub/err.txt", true},
      // A shorter name of another file that the text does not end where it ends.
      {"x = other.txt\n", "other.txt", true},
      // No name of the file: a longer name, a comment line, a descriptor open for writing only,
      // a descriptor on another file, a name leading elsewhere.
      {"SetsOrfs = sets.txt.bak\n", "sets.txt", false},
      {"SetsOrfs = mysets.txt\n", "sets.txt", false},
      {"SetsOrfs = sets.txt_1 sets.txt-2 2sets.txt\n", "sets.txt", false},
      {"# messages go to sets.txt\n", "sets.txt", false},
      {"\xEF\xBB\xBF# sets.txt\n", "sets.txt", false},
      {" \t# sets.txt\r\n", "sets.txt", false},
      {"x = /dev/stderr /dev/fd/2\n", "sets.txt", false},
      {"x = /dev/fd/" + out_fd + "\n", "other.txt", false},
      {"x = /dev/fd/" + in_fd + "\n", "other.txt", false},
      {"x = " + in_fd + "\n", "sets.txt", false},
      {"x = other.txt\n", "sets.txt", false},
  };
  // A name at any place of a long line.
  for (int k = 0; k < 17; ++k)
    cases.push_back({"x" + std::string(k + 1, ',') + "sets.txt" + std::string(k, ',') + "\n",
                     "sets.txt", true});
  // Any byte of 0x80-0xFF ends a name, on either side.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string c(1, static_cast<char>(b));
    cases.push_back({"SetsOrfs = " + c + "sets.txt" + c + "\n", "sets.txt", true});
  }
  // The text saved as UTF-16 or UTF-32, either byte order, with the mark or without.
  for (const int unit : {2, 4})
    for (const bool big : {false, true})
      for (const bool mark : {false, true})
        cases.push_back({encoded("[Tables]\r\nSetsOrfs = my sets.txt\r\n", unit, big, mark),
                         "my sets.txt", true});
  cases.push_back({encoded("# sets.txt\n", 4, false, true), "sets.txt", false});
  // Without a mark, UTF-16 holding a character whose low byte is zero, at either place of a
  // 4-byte unit (its NULs then fit UTF-32 too), and UTF-32 whose characters past U+FFFF outnumber
  // its ASCII ones: every form the NULs allow is searched.
  for (const bool big : {false, true}) {
    for (const char32_t c : {U'\u4E00', U'\u3000', U'\u0100'})
      for (const std::u32string lead : {U"#", U"#x"})
        cases.push_back({encoded(lead + c + U"\nSetsOrfs = sets.txt\n", 2, big), "sets.txt",
                         true});
    cases.push_back({encoded(U"# " + std::u32string(40, U'\U0001F600') +
                                 U"\nSetsOrfs = sets.txt\n",
                             4, big),
                     "sets.txt", true});
  }
  // Without a mark, UTF-16 or UTF-32 whose characters with a zero low byte (box lines, CJK, the
  // ideographic space, Hangul, an emoji's low surrogate) outnumber its ASCII ones, framing the
  // name's line or against the name itself, and such text whose characters hold no NUL at all.
  for (const char32_t c : {U'\u2500', U'\u4E00', U'\u3000', U'\uAC00', U'\U0001F600', U'\u4E2D'}) {
    const std::u32string rule = U"# " + std::u32string(80, c) + U"\n";
    for (const int unit : {2, 4})
      for (const bool big : {false, true}) {
        cases.push_back({encoded(rule + U"# tables\n" + rule + U"[Tables]\nSetsOrfs = sets.txt # " +
                                     std::u32string(20, c) + U"\n",
                                 unit, big),
                         "sets.txt", true});
        cases.push_back({encoded(U"x = " + std::u32string(200, c) + U"sets.txt" + c + U"\n", unit,
                                 big),
                         "sets.txt", true});
      }
  }
  // Decoded: a run of characters no name holds ends a name as they do, whatever stands before it,
  // also across the steps the text is decoded in; a name holding such characters; two marks that
  // begin the text, and a mark past them, which begins no comment. (Its characters without a NUL
  // byte fill whole 8-byte steps of the UTF-16 text.)
  const std::string resume = "r\xC3\xA9sum\xC3\xA9 \xE4\xB8\x80\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
                             "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD.txt";
  std::ofstream(resume) << "";
  for (const int unit : {2, 4}) {
    cases.push_back({encoded(U"x = x" + std::u32string(70000, U'\u4E00') + U"sets.txt\n", unit,
                             false),
                     "sets.txt", true});
    cases.push_back({encoded(U"x = " + std::u32string(100, U'\u00E9') + U"r\u00E9sum\u00E9 \u4E00" +
                                 std::u32string(8, U'\u4E2D') + U".txt\u00E9\n",
                             unit, true),
                     resume, true});
    cases.push_back({encoded(U"\uFEFF\uFEFF# sets.txt\n", unit, false), "sets.txt", false});
    cases.push_back({encoded(U"\uFEFF\uFEFF\uFEFF# sets.txt\n", unit, false), "sets.txt", true});
  }
  // UTF-16: a name across the steps the text is decoded in; a name beyond the BMP.
  cases.push_back({encoded(std::string(65531, 'y') + " sets.txt\n", 2, false, false), "sets.txt",
                   true});
  std::ofstream("\xF0\x9F\x98\x80.log") << "";
  cases.push_back({encoded("x = ", 2, false, true) + "\x3D\xD8\x00\xDE"s +
                       encoded(".log\n", 2, false, false),
                   "\xF0\x9F\x98\x80.log", true});
  // Standard input on sets.txt too, for /dev/stdin.
  const int saved_in = dup(0);
  dup2(reader, 0);
  for (const Case& c : cases) {
    err_to(c.stream_file);
    const std::vector<std::string> paths = found(c.text);
    if (c.found) {
      EXPECT_TRUE(leads_to(paths, c.stream_file)) << c.text << " -> " << paths.size();
    } else {
      EXPECT_TRUE(paths.empty()) << c.text << " found " << paths.front();
    }
  }
  dup2(saved_in, 0);
  close(saved_in);
  close(reader);
  close(writer);
}

// The forms a text is searched in: the one its mark declares or, without a mark, every UTF-16
// and UTF-32 form wherever the text holds a NUL byte, whatever else it holds; none for a text
// without one (UTF-8).
TEST(NamedOutputsFormsTest, TheMarksFormOrEveryFormOfATextHoldingANul) {
  using Form = NamedOutputs::Form;
  const Form le16{2, false}, be16{2, true}, le32{4, false}, be32{4, true};
  const std::vector<Form> every = {le16, be16, le32, be32};
  std::mt19937_64 rng(7);
  std::string random(1 << 16, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  const std::u32string text = U"# " + std::u32string(80, U'\u2500') + U"\nSetsOrfs = sets.txt\n";
  const struct {
    std::string head;
    std::vector<Form> forms;
  } cases[] = {
      {"[Tables]\nSetsOrfs = sets.txt # \xE2\x94\x80\xE4\xB8\x80\n", {}},
      {"", {}},
      {random, every},
      {"[Tables]\n\n\n" + std::string(1 << 20, '\0'), every},
      {encoded(text, 2, false), every},
      {encoded(text, 2, true), every},
      {encoded(text, 4, true), every},
      {"\xFF\xFE" + encoded(text, 2, false), {le16}},
      {"\xFE\xFF" + encoded(text, 2, true), {be16}},
      {"\xFF\xFE\0\0"s + encoded(text, 4, false), {le32}},
      {"\0\0\xFE\xFF"s + encoded(text, 4, true), {be32}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NamedOutputs::forms(c.head), c.forms) << c.head.substr(0, 40);
}

// What the search costs is fixed before the text is read: the folders are listed once and a word
// costs no look-up, however many words and whatever they hold; a link of the listed folders is
// looked up once, only where the text names it.
TEST_F(NamedOutputsTest, TheSearchCostsNoLookupPerWord) {
  err_to("run.log");
  fs::create_symlink("other.txt", "olink");
  const std::size_t start = NamedOutputs::lookups();
  EXPECT_TRUE(found("x = y\n").empty());
  const std::size_t fixed = NamedOutputs::lookups() - start;
  std::string text = "[Tables]\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string w = "w" + std::to_string(i);
    text += w + " sub/" + w + " nosuch/../" + w + "/../sub/../" + w + "\t/nosuch/" + w + " ../" +
            w + " = \"" + w + "\";\n";
  }
  text += std::string(3 * PATH_MAX, 'a') + "\n";
  const std::size_t before = NamedOutputs::lookups();
  EXPECT_TRUE(found(text).empty());
  EXPECT_EQ(NamedOutputs::lookups() - before, fixed);
  std::string links;
  for (int i = 0; i < 1000; ++i) links += "x = olink\n";
  const std::size_t before_links = NamedOutputs::lookups();
  EXPECT_TRUE(found(links).empty());
  EXPECT_EQ(NamedOutputs::lookups() - before_links, fixed + 1);
}

// A text that names thousands of links of the working folder looks up 1,000 of them; past those,
// a named link counts as naming the guarded file, which is refused rather than looked for.
TEST_F(NamedOutputsTest, LinksAreLookedUpAThousandAtMost) {
  err_to("run.log");
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    fs::create_symlink("nowhere" + std::to_string(i), std::to_string(i));
    text += std::to_string(i) + "\t" + std::to_string(i % 7) + "\n";
  }
  const std::size_t before = NamedOutputs::lookups();
  EXPECT_TRUE(leads_to(found(text), "run.log"));
  EXPECT_LT(NamedOutputs::lookups() - before, 1100u);
  EXPECT_TRUE(found(text.substr(0, 5000)).empty());
}

// A text that repeats a long part of a name made of bytes that end names costs the search a few
// steps per byte at most: past them it counts as naming the file.
TEST_F(NamedOutputsTest, ASearchThatWouldCostMoreThanItsTextIsCutOnTheSafeSide) {
  const std::string name = std::string(200, '(') + "x";
  std::ofstream(name) << "";
  err_to(name);
  EXPECT_TRUE(found(std::string(1000, '(') + "\n").empty());
  EXPECT_TRUE(leads_to(found(std::string(4 << 20, '(') + "\n"), name));
  EXPECT_TRUE(found(std::string(4 << 20, 'y') + "\n").empty());
  // Decoded, characters no name holds count by their bytes, as between the costly parts here.
  std::u32string costly;
  for (int i = 0; i < 400; ++i) costly += std::u32string(300, U'(') + std::u32string(200, U'\u4E2D');
  EXPECT_TRUE(found(encoded(costly, 2, false)).empty());
}

TEST_F(NamedOutputsTest, NothingIsLookedUpWhereNoOutputIsAFile) {
  err_to("");
  const std::size_t before = NamedOutputs::lookups();
  EXPECT_TRUE(found("sets.txt other.txt\n").empty());
  EXPECT_EQ(NamedOutputs::lookups(), before);
}

// An options file too large to be one is refused, and searched all the same, read in pieces, up
// to its first 256 MB whatever its size: a name past its first 64 MB, one across two pieces, one
// in a stream that is no file; a name past 256 MB is not sought.
TEST_F(NamedOutputsTest, AFileTooLargeToParseIsSearchedUpToAFixedBound) {
  err_to("sets.txt");
  const kit_testing::OwnOutputAside aside;
  const std::size_t mb = std::size_t{1} << 20;
  const std::string line = "x = sets.txt\n";
  for (const std::size_t at :
       {64 * mb - 4, 64 * mb + 10, 65 * mb + 65536 - 4, 256 * mb - line.size(), 256 * mb - 4}) {
    {
      std::ofstream big("big.opts");
      big << "[Tables]\nSetsOrfs = nothing\n";
    }
    fs::resize_file("big.opts", at);  // sparse: NULs, no disk
    std::ofstream("big.opts", std::ios::app) << line;
    NamedOutputs named;
    std::string text, why;
    EXPECT_FALSE(named.read_text("big.opts", text, why));
    EXPECT_EQ(why, "more than 64 MB, no options file");
    EXPECT_TRUE(text.empty());
    std::vector<std::string> inputs;
    named.add_named({text}, inputs);
    if (at + line.size() <= 256 * mb) {
      EXPECT_TRUE(leads_to(inputs, "sets.txt")) << at;
    } else {
      EXPECT_TRUE(inputs.empty()) << at;
    }
  }
  fs::remove("big.opts");
  // Through a pipe.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  if (fork() == 0) {
    close(p[0]);
    const std::string zeros(mb, 'z');
    for (int i = 0; i < 70; ++i)
      if (write(p[1], zeros.data(), zeros.size()) != static_cast<ssize_t>(zeros.size())) _exit(1);
    const std::string tail = "\nsets.txt\n";
    _exit(write(p[1], tail.data(), tail.size()) == static_cast<ssize_t>(tail.size()) ? 0 : 1);
  }
  close(p[1]);
  NamedOutputs named;
  std::string text, why;
  EXPECT_FALSE(named.read_text("/dev/fd/" + std::to_string(p[0]), text, why));
  close(p[0]);
  std::vector<std::string> inputs;
  named.add_named({text}, inputs);
  EXPECT_TRUE(leads_to(inputs, "sets.txt"));
  int status = 0;
  wait(&status);
}

}  // namespace
