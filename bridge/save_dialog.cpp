#include "bridge/save_dialog.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "bridge/call_result.h"
#include "bridge/file_write.h"
#include "bridge/json_text.h"
#include "bridge/payload.h"
#include "common/text.h"

using namespace std::string_literals;

namespace {

constexpr std::string_view kBadParameters = "Неверные параметры сохранения";
constexpr std::string_view kCannotCreate = "Не удалось создать файл на диске";
constexpr wchar_t kDialogTitle[] = L"Сохранить голосовой файл Lumirek";
constexpr size_t kPathCapacity = 260;

std::wstring documentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

}  // namespace

SaveFileKind saveFileKindFor(const std::wstring& suggestedName) {
  if (suggestedName.size() >= 4 && _wcsicmp(suggestedName.c_str() + suggestedName.size() - 4, L".zip") == 0) {
    return SaveFileKind::Zip;
  }
  return SaveFileKind::Wav;
}

SaveFileFilter saveFileFilterFor(SaveFileKind kind) {
  if (kind == SaveFileKind::Zip) {
    return {L"Архив голосового пака EdgeTX (*.zip)\0*.zip\0Все файлы (*.*)\0*.*\0\0"s, L"zip"};
  }
  return {L"Аудио пульта EdgeTX WAV 16-бит 32кГц (*.wav)\0*.wav\0Все файлы (*.*)\0*.*\0\0"s, L"wav"};
}

std::wstring initialSaveFolder(const std::wstring& documents) {
  if (documents.empty()) return {};
  return documents + L"\\Lumirek\\SOUNDS\\ru";
}

std::string saveContentAs(const std::wstring& chosenPath, std::span<const std::uint8_t> content,
                          std::string_view pageAddress) {
  switch (writeFileReplacing(chosenPath, content, pageAddress)) {
    case WriteOutcome::Written:
      return okResult({{"path", wideToUtf8(chosenPath)}});
    case WriteOutcome::CannotCreate:
      return errorResult(kCannotCreate);
    case WriteOutcome::WriteFailed:
      break;
  }
  return errorResult(kWriteFailedMessage);
}

std::string lumWinSaveFile(HWND owner, const std::string& argumentsJson, std::string_view pageAddress) {
  // The payload is read where it lies in the argument array, not copied out of it.
  const ArgumentViews args = parseArgumentViews(argumentsJson);
  if (args.size() < 2) return errorResult(kBadParameters);
  const std::wstring suggestedName = sanitizeFileName(utf8ToWide(args[0]));
  const std::vector<std::uint8_t> content = base64Decode(args[1]);

  // Created on every call, also when the user then cancels, so the folder is there next time.
  const std::wstring initialFolder = initialSaveFolder(documentsFolder());
  if (!initialFolder.empty()) SHCreateDirectoryExW(nullptr, initialFolder.c_str(), nullptr);

  std::vector<wchar_t> fileName(kPathCapacity, L'\0');
  suggestedName.copy(fileName.data(), kPathCapacity - 1);
  const SaveFileFilter filter = saveFileFilterFor(saveFileKindFor(suggestedName));

  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.list.c_str();
  dialog.lpstrFile = fileName.data();
  dialog.nMaxFile = static_cast<DWORD>(kPathCapacity);
  dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
  dialog.lpstrTitle = kDialogTitle;
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  dialog.lpstrDefExt = filter.defaultExtension.c_str();
  // A failure of the dialog itself (a path too long for the buffer) is told as a cancellation.
  if (!GetSaveFileNameW(&dialog)) return canceledResult();

  return saveContentAs(fileName.data(), content, pageAddress);
}
