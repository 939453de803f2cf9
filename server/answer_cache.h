#pragma once
// Whole answers for the small files asked for most, kept in memory: opening and reading a file
// costs the server several system calls for each request (under Wine each is a round trip to its
// server), checking a file's stamp costs one call that needs no handle. A kept answer is given
// only while the file's stamp is the one it was read under, so an edited file is always served
// as it is now; a file whose stamp is too new to tell a next version apart is not kept.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "server/file_stamp.h"

// Files up to this size are kept, within a budget for all kept answers together.
inline constexpr std::uint64_t kKeptFileBytes = 64 * 1024;
inline constexpr std::size_t kKeptAnswersBytes = 8 * 1024 * 1024;

class AnswerCache {
 public:
  explicit AnswerCache(std::size_t budgetBytes = kKeptAnswersBytes) : budget_(budgetBytes) {}
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  // The kept answer for the file at path when the file is still the one it was read from.
  std::shared_ptr<const std::string> find(const std::wstring& path);

  // Keeps the answer for the file at path, read while the file had the stamp read before and
  // after it; nothing is kept when the two differ or the stamp is not settled (stampSettled at
  // now). The least recently given answers make room for it.
  void keep(const std::wstring& path, const FileStamp& before, const FileStamp& after, std::int64_t now,
            std::string answer);

  std::size_t keptBytes() const;

 private:
  struct Kept {
    FileStamp stamp;
    std::shared_ptr<const std::string> answer;
    std::uint64_t lastUse = 0;
  };
  const std::size_t budget_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  std::unordered_map<std::wstring, Kept> kept_;
  std::size_t keptBytes_ = 0;
  std::uint64_t uses_ = 0;
};
