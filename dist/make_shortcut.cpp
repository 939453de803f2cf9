// Writes the Start menu shortcut of the installed program with the program's application
// identity in it. The installer runs it. The file is written here in the documented shell-link
// format, with the target's item ID list taken from the shell, so that the identity is in the
// file whatever the shell's link object supports and can be read back from the bytes.
// Usage: make_shortcut.exe LINK_FILE TARGET_EXE APP_ID DESCRIPTION. Exit code 0 on success.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <memory>
#include <string>

#include "common/unique_handle.h"
#include "dist/shortcut_file.h"

namespace {

struct IdListFree {
  void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};

std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::string toAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return {};
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), size, nullptr,
                      nullptr);
  return ansi;
}

std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The target's attributes, times and size, and its volume, as the shell records them in a link.
void describeTarget(const std::wstring& target, ShortcutFields& fields) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) {
    fields.targetAttributes = data.dwFileAttributes;
    fields.targetCreationTime = fileTimeValue(data.ftCreationTime);
    fields.targetAccessTime = fileTimeValue(data.ftLastAccessTime);
    fields.targetWriteTime = fileTimeValue(data.ftLastWriteTime);
    fields.targetSize = data.nFileSizeLow;
  }
  wchar_t root[MAX_PATH] = {};
  wchar_t label[MAX_PATH + 1] = {};
  DWORD serial = 0;
  if (!GetVolumePathNameW(target.c_str(), root, MAX_PATH) ||
      !GetVolumeInformationW(root, label, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0)) {
    return;  // no location block: the item ID list alone still leads to the target
  }
  fields.location.path = target;
  fields.location.pathAnsi = toAnsi(target);
  fields.location.driveType = GetDriveTypeW(root);
  fields.location.volumeSerial = serial;
  fields.location.volumeLabelAnsi = toAnsi(label);
}

bool writeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  const std::wstring linkPath = argv[1];
  const std::wstring target = argv[2];
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  ITEMIDLIST* parsed = nullptr;
  const HRESULT parsedResult = SHParseDisplayName(target.c_str(), nullptr, &parsed, 0, nullptr);
  std::unique_ptr<ITEMIDLIST, IdListFree> idList(parsed);
  int exitCode = 1;
  if (SUCCEEDED(parsedResult) && idList) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(idList.get());
    ShortcutFields fields;
    fields.targetIdList.assign(first, first + ILGetSize(idList.get()));
    fields.description = argv[4];
    fields.workingDir = folderOf(target);
    fields.iconLocation = target;
    fields.appUserModelId = argv[3];
    describeTarget(target, fields);
    SHCreateDirectoryExW(nullptr, folderOf(linkPath).c_str(), nullptr);
    if (writeFile(linkPath, buildShortcutFile(fields))) {
      SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, linkPath.c_str(), nullptr);
      exitCode = 0;
    }
  }
  idList.reset();
  CoUninitialize();
  return exitCode;
}
