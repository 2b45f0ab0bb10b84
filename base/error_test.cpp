// Fatal idiom: tag, line and text on the error stream, then abort.
#include "base/error.h"

#include <gtest/gtest.h>

TEST(FatalTest, WritesTagLineAndTextThenAborts) {
  EXPECT_DEATH(FATAL_AT("options", 207, "option does not exists: " << "a" << "::" << "b"),
               "^options\\(207\\): option does not exists: a::b\n");
}

TEST(FatalTest, OwnFileStemIsTheTag) {
  EXPECT_DEATH(FATAL("x=" << 3), "error_test\\([0-9]+\\): x=3");
}

TEST(FileStemTest, StripsDirectoryAndExtension) {
  static_assert(base_file_stem("a/b/options.cpp") == "options");
  static_assert(base_file_stem("kudu.cpp") == "kudu");
  static_assert(base_file_stem("noext") == "noext");
}
