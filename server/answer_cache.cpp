/*
 * Finds and stores whole answers by path under one slim lock. find drops an entry whose stamp no
 * longer matches the file's, keep replaces and evicts. Both change keptBytes_ along with kept_, so
 * it stays the sum of the kept sizes.
 */
#include "server/answer_cache.h"

#include <utility>

#include "server/slim_lock.h"

std::shared_ptr<const std::string> AnswerCache::find(const std::wstring& path) {
  {
    // Released before the stamp is read, so that file system call holds up no other thread.
    const SharedSlimLock lock(lock_);
    if (kept_.empty()) return nullptr;
  }
  const auto stamp = plainFileStamp(path);
  const ExclusiveSlimLock lock(lock_);
  const auto found = kept_.find(path);
  if (found == kept_.end()) return nullptr;
  if (!stamp || *stamp != found->second.stamp) {
    keptBytes_ -= found->second.answer->size();
    kept_.erase(found);
    return nullptr;
  }
  found->second.lastUse = ++uses_;
  return found->second.answer;
}

void AnswerCache::keep(const std::wstring& path, const FileStamp& before, const FileStamp& after,
                       std::int64_t now, std::string answer) {
  if (before != after || !stampSettled(before, now) || answer.size() > budget_) return;
  const ExclusiveSlimLock lock(lock_);
  if (const auto old = kept_.find(path); old != kept_.end()) {
    keptBytes_ -= old->second.answer->size();
    kept_.erase(old);
  }
  // Ends at the latest with kept_ empty, since the answer alone fits the budget. With a budget of
  // 100 and 20 bytes new, entries go until at most 80 remain.
  while (keptBytes_ + answer.size() > budget_) {
    auto oldest = kept_.begin();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    keptBytes_ -= oldest->second.answer->size();
    kept_.erase(oldest);
  }
  keptBytes_ += answer.size();
  kept_.emplace(path, Kept{before, std::make_shared<const std::string>(std::move(answer)), ++uses_});
}

std::size_t AnswerCache::keptBytes() const {
  const SharedSlimLock lock(lock_);
  return keptBytes_;
}
