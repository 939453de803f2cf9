#pragma once
// lumWinGetDrives: the drives on which a radio's SD card may sit.
#include <string>
#include <vector>

// Ignores its argument array. Returns a JSON array of {root, label, removable, is_edgetx}, in
// drive-letter order; "[]" when nothing can be listed.
std::string lumWinGetDrives(const std::string& argumentsJson);

struct DriveEntry {
  std::wstring root;  // e.g. E:\ as the system lists it
  std::wstring label;
  bool removable = false;
  bool isRadioCard = false;  // SOUNDS, RADIO or MODELS folder at the root
};

// Only removable and fixed drives are offered, and the system drive C:\ only when it looks like
// a radio card.
bool isOfferedDrive(const std::wstring& root, unsigned driveType, bool isRadioCard);

std::string drivesJson(const std::vector<DriveEntry>& drives);
