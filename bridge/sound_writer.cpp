#include "bridge/sound_writer.h"

#include <windows.h>
// after windows.h
#include <shlobj.h>

#include "bridge/call_result.h"
#include "bridge/file_write.h"
#include "bridge/json_text.h"
#include "bridge/local_paths.h"
#include "bridge/payload.h"
#include "common/text.h"

namespace {

constexpr std::string_view kCannotCreatePrefix = "Нет доступа для записи в ";

}  // namespace

std::wstring normalizeCardRoot(const std::wstring& root) {
  if (root.empty() || root.back() == L'/' || root.back() == L'\\') return root;
  return root + (root.size() == 1 ? L":\\" : L"\\");
}

bool isAbsoluteCardRoot(std::wstring_view normalizedRoot) {
  if (normalizedRoot.size() < 3) return false;
  const wchar_t letter = normalizedRoot[0];
  const bool isLetter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
  return isLetter && normalizedRoot[1] == L':' && (normalizedRoot[2] == L'\\' || normalizedRoot[2] == L'/');
}

SoundTarget soundTargetFor(const std::wstring& root, const std::wstring& folderName,
                           const std::wstring& fileName) {
  SoundTarget target;
  target.folder = normalizeCardRoot(root) + L"SOUNDS\\" + sanitizeFileName(folderName);
  target.file = target.folder + L"\\" + sanitizeFileName(fileName);
  return target;
}

std::string writeSoundResult(WriteOutcome outcome, const SoundTarget& target) {
  switch (outcome) {
    case WriteOutcome::Written:
      return okResult({{"path", wideToUtf8(target.file)}, {"folder", wideToUtf8(target.folder)}});
    case WriteOutcome::CannotCreate:
      return errorResult(std::string(kCannotCreatePrefix) + wideToUtf8(target.file));
    case WriteOutcome::WriteFailed:
      break;
  }
  return errorResult(kWriteFailedMessage);
}

std::string lumWinWriteSound(const std::string& argumentsJson, std::string_view pageAddress) {
  // The payload is read where it lies in the argument array, not copied out of it.
  const ArgumentViews args = parseArgumentViews(argumentsJson);
  if (args.size() < 4) return std::string(kTooFewArguments);
  const std::wstring root = utf8ToWide(args[0]);
  const SoundTarget target = soundTargetFor(root, utf8ToWide(args[1]), utf8ToWide(args[2]));
  // A card is a local drive or folder. A share would make the system log in to its host with the
  // user's credentials before any file is written, and a relative root would put the file where
  // the process's current folder happens to be, which the reported path would not tell: both are
  // refused before anything is touched.
  if (isRemoteStylePath(root) || !isAbsoluteCardRoot(normalizeCardRoot(root)))
    return writeSoundResult(WriteOutcome::CannotCreate, target);
  const std::vector<std::uint8_t> content = base64Decode(args[3]);
  // An existing folder is the usual case; a folder that really is missing shows as the file
  // that cannot be created.
  SHCreateDirectoryExW(nullptr, target.folder.c_str(), nullptr);
  return writeSoundResult(writeFileReplacing(target.file, content, pageAddress), target);
}
