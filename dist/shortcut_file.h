#pragma once
// The bytes of a Windows shortcut (.lnk, the documented shell-link format) that carries an
// application user model identity in its property store, so that the window of the program it
// starts groups with the pinned shortcut on the taskbar.
#include <cstdint>
#include <string>
#include <vector>

// Where the target lies, for the shell's link tracking and for readers that do not parse ID lists.
struct ShortcutLocation {
  std::wstring path;     // full path of the target
  std::string pathAnsi;  // the same in the system's ANSI code page
  std::uint32_t driveType = 0;
  std::uint32_t volumeSerial = 0;
  std::string volumeLabelAnsi;
};

struct ShortcutFields {
  std::vector<std::uint8_t>
      targetIdList;           // the target's item ID list as the shell parsed it, with its zero terminator
  ShortcutLocation location;  // no location block when its path is empty
  std::uint32_t targetAttributes = 0;
  std::uint64_t targetCreationTime = 0;  // FILETIME values
  std::uint64_t targetAccessTime = 0;
  std::uint64_t targetWriteTime = 0;
  std::uint32_t targetSize = 0;
  std::wstring description;
  std::wstring workingDir;
  std::wstring iconLocation;
  std::wstring appUserModelId;
};

std::vector<std::uint8_t> buildShortcutFile(const ShortcutFields& fields);
