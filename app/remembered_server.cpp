#include "app/remembered_server.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/offline_page.h"
#include "app/trusted_documents.h"
#include "bridge/call_result.h"
#include "bridge/json_text.h"
#include "common/unique_handle.h"
#include "common/web_origin.h"

namespace {

// Far longer than any server address; a bigger file is not one this program wrote.
constexpr std::size_t kLongestAddress = 2048;

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::wstring filePath(const std::wstring& profileFolder) {
  return profileFolder + L"\\" + std::wstring(kRememberedServerFileName);
}

}  // namespace

std::string rememberedServerAddress(std::string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.size() > kLongestAddress) return {};
  const bool hasControl = std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return hasControl ? std::string() : std::string(text);
}

std::string readRememberedServer(const std::wstring& profileFolder) {
  if (profileFolder.empty()) return {};
  UniqueFileHandle file(CreateFileW(filePath(profileFolder).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {};
  std::string text(kLongestAddress + 3, '\0');  // room for a line break and one byte too many
  DWORD read = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) return {};
  if (read > kLongestAddress + 2) return {};
  text.resize(read);
  const std::optional<WebOrigin> origin = webOriginOf(rememberedServerAddress(text));
  return origin ? originText(*origin) : std::string();
}

bool rememberServer(const std::wstring& profileFolder, std::string_view address) {
  const std::string text = rememberedServerAddress(address);
  if (profileFolder.empty() || text.empty()) return false;
  CreateDirectoryW(profileFolder.c_str(), nullptr);  // the engine usually made it already
  // Written beside the file and moved over it, so a failed write never leaves half an address.
  const std::wstring target = filePath(profileFolder);
  const std::wstring temporary = target + L".new";
  {
    UniqueFileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    const std::string line = text + "\r\n";
    DWORD written = 0;
    if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
      file = UniqueFileHandle();
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::string lumWinRememberServer(const std::wstring& profileFolder, TrustedDocuments& trusted,
                                 OfflineStartPage& startPage, const std::string& arguments,
                                 const std::string& sender) {
  if (!trusted.isStartPage(sender)) return errorResult("Адрес сервера запоминает только стартовая страница");
  const std::vector<std::string> list = parseStringArgs(arguments);
  if (list.empty()) return std::string(kTooFewArguments);
  const std::string address = rememberedServerAddress(list[0]);
  const std::optional<WebOrigin> origin = webOriginOf(address);
  if (!origin || originText(*origin) != address) return errorResult("Неверный адрес сервера");
  if (!rememberServer(profileFolder, address)) return errorResult("Не удалось запомнить адрес сервера");
  trusted.setChosenServer(address);
  startPage.setRememberedServer(address);
  return okResult();
}
