#pragma once
// lumWinWriteSound: puts one sound from the page into a sub-folder of SOUNDS on the radio's card.
#include <string>
#include <string_view>

#include "bridge/file_write.h"

// Arguments: card root, folder under SOUNDS, file name, content in base64. Returns the result
// envelope with the file's path and folder, or the reason it could not be written. A root on
// another computer (\\host\share, //host/share, \??\UNC\...) and a root that is not absolute
// (isAbsoluteCardRoot) are refused as a card that cannot be written. The address of the page that
// asked is the referrer in the file's mark of the web; an empty one names no referrer.
std::string lumWinWriteSound(const std::string& argumentsJson, std::string_view pageAddress);

// The card root as the paths are built on it: a bare letter E becomes E:\, any other root that
// does not end in a separator gets a backslash; an empty root stays empty.
std::wstring normalizeCardRoot(const std::wstring& root);

// A normalized card root that names one place whatever the process's current folder is: a drive
// letter, a colon and a separator (E:\, E:/, D:\Backup\). An empty root, one that starts at the
// current drive's root (\SOUNDS) and one relative to a drive's current folder (E:folder) are not.
bool isAbsoluteCardRoot(std::wstring_view normalizedRoot);

struct SoundTarget {
  std::wstring folder;  // root + SOUNDS\ + folder name, without a trailing separator
  std::wstring file;    // folder + \ + file name
};

// Builds the target from the three raw arguments (names are made safe path components here).
SoundTarget soundTargetFor(const std::wstring& root, const std::wstring& folderName,
                           const std::wstring& fileName);

// The result envelope for an outcome of the write.
std::string writeSoundResult(WriteOutcome outcome, const SoundTarget& target);
