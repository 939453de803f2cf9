// The answers kept in memory, against real files.
#include "server/answer_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class AnswerCacheFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("lum-answer-cache-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file and its stamp.
  std::pair<std::wstring, FileStamp> file(const std::string& name, const std::string& contents) {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << contents;
    const auto stamp = plainFileStamp(path.wstring());
    EXPECT_TRUE(stamp);
    return {path.wstring(), stamp.value_or(FileStamp{})};
  }

  // A moment at which every stamp of the test's files is long settled.
  static std::int64_t later() { return fileTimeNow() + 3600 * std::int64_t{10'000'000}; }

  fs::path root_;
};

TEST_F(AnswerCacheFiles, KeepsWithinItsBudgetGivingUpTheLeastRecentlyGiven) {
  AnswerCache cache(100);
  const auto [a, stampA] = file("a.js", "a");
  const auto [b, stampB] = file("b.js", "b");
  const auto [c, stampC] = file("c.js", "c");
  cache.keep(a, stampA, stampA, later(), std::string(60, 'a'));
  cache.keep(b, stampB, stampB, later(), std::string(30, 'b'));
  ASSERT_TRUE(cache.find(a));
  cache.keep(c, stampC, stampC, later(), std::string(30, 'c'));
  EXPECT_EQ(cache.keptBytes(), 90u);
  EXPECT_EQ(*cache.find(a), std::string(60, 'a'));
  EXPECT_FALSE(cache.find(b));
  EXPECT_EQ(*cache.find(c), std::string(30, 'c'));
  // An answer larger than the whole budget is not kept, and costs the others nothing.
  const auto [d, stampD] = file("d.js", "d");
  cache.keep(d, stampD, stampD, later(), std::string(101, 'd'));
  EXPECT_FALSE(cache.find(d));
  EXPECT_TRUE(cache.find(a) && cache.find(c));
}

TEST_F(AnswerCacheFiles, KeepsNothingThatCouldBeAnOlderVersion) {
  AnswerCache cache;
  const auto [path, stamp] = file("app.js", "console.log('app');");
  FileStamp changedWhileRead = stamp;
  ++changedWhileRead.lastChange;
  cache.keep(path, stamp, changedWhileRead, later(), "answer");
  EXPECT_FALSE(cache.find(path));
  // Written just now: the next version may carry the very same stamp.
  cache.keep(path, stamp, stamp, fileTimeNow(), "answer");
  EXPECT_FALSE(cache.find(path));
  cache.keep(path, stamp, stamp, later(), "answer");
  EXPECT_EQ(*cache.find(path), "answer");
  // Gone, or a folder in its place: nothing is given.
  fs::remove(path);
  EXPECT_FALSE(cache.find(path));
  cache.keep(path, stamp, stamp, later(), "answer");
  fs::create_directory(path);
  EXPECT_FALSE(cache.find(path));
  EXPECT_EQ(cache.keptBytes(), 0u);
}

}  // namespace
