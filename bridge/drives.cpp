#include "bridge/drives.h"

#include <windows.h>

#include "bridge/json_text.h"
#include "common/file_attributes.h"
#include "common/text.h"

namespace {

bool hasFolder(const std::wstring& root, const wchar_t* name) {
  return isExistingFolder(root + name);
}

bool looksLikeRadioCard(const std::wstring& root) {
  const bool sounds = hasFolder(root, L"SOUNDS");
  const bool radio = hasFolder(root, L"RADIO");
  return sounds || radio || hasFolder(root, L"MODELS");
}

std::wstring volumeLabel(const std::wstring& root) {
  wchar_t label[260] = {};
  // A drive without a medium or with an unreadable volume keeps an empty label.
  GetVolumeInformationW(root.c_str(), label, 260, nullptr, nullptr, nullptr, nullptr, 0);
  return label;
}

std::vector<std::wstring> driveRoots() {
  wchar_t buffer[512] = {};
  const DWORD length = GetLogicalDriveStringsW(511, buffer);
  std::vector<std::wstring> roots;
  if (length == 0 || length > 511) return roots;
  for (DWORD pos = 0; pos < length && buffer[pos] != L'\0';) {
    roots.emplace_back(buffer + pos);
    pos += static_cast<DWORD>(roots.back().size()) + 1;
  }
  return roots;
}

}  // namespace

bool isOfferedDrive(const std::wstring& root, unsigned driveType, bool isRadioCard) {
  if (driveType != DRIVE_REMOVABLE && driveType != DRIVE_FIXED) return false;
  return root != L"C:\\" || isRadioCard;
}

std::string drivesJson(const std::vector<DriveEntry>& drives) {
  std::string json = "[";
  for (const DriveEntry& drive : drives) {
    if (json.size() > 1) json += ',';
    json += "{\"root\":\"" + jsonEscape(wideToUtf8(drive.root)) + "\",\"label\":\"" +
            jsonEscape(wideToUtf8(drive.label)) + "\",\"removable\":" + (drive.removable ? "true" : "false") +
            ",\"is_edgetx\":" + (drive.isRadioCard ? "true" : "false") + "}";
  }
  return json + "]";
}

std::string lumWinGetDrives(const std::string& /*argumentsJson*/) {
  std::vector<DriveEntry> drives;
  for (const std::wstring& root : driveRoots()) {
    // The system drive is offered only as a radio card, so its folders are looked at first: a system
    // drive without them costs no type or volume query, the slow ones.
    const bool systemDrive = root == L"C:\\";
    const bool systemDriveIsCard = systemDrive && looksLikeRadioCard(root);
    if (systemDrive && !systemDriveIsCard) continue;
    const UINT type = GetDriveTypeW(root.c_str());
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
    const bool isRadioCard = systemDrive ? systemDriveIsCard : looksLikeRadioCard(root);
    DriveEntry drive{root, volumeLabel(root), type == DRIVE_REMOVABLE, isRadioCard};
    if (isOfferedDrive(drive.root, type, drive.isRadioCard)) drives.push_back(std::move(drive));
  }
  return drivesJson(drives);
}
