#pragma once
// lumWinSaveFile: saves a voice pack or a sound wherever the user chooses in the Save dialog.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/file_write.h"

// Arguments: suggested file name, content in base64. The dialog is modal to `owner` (may be
// null). Returns the result envelope with the chosen path, or why nothing was saved. pageAddress,
// the address of the page that asked (empty when unknown), is the referrer in the file's mark of
// the web.
std::string lumWinSaveFile(HWND owner, const std::string& argumentsJson, std::string_view pageAddress = {});

enum class SaveFileKind { Zip, Wav };

// A name ending in .zip in any letter case is a voice pack; everything else is a sound.
SaveFileKind saveFileKindFor(const std::wstring& suggestedName);

struct SaveFileFilter {
  std::wstring list;  // description and pattern pairs, each ending in NUL; one more NUL ends it
  std::wstring defaultExtension;
};

SaveFileFilter saveFileFilterFor(SaveFileKind kind);

// The folder the dialog starts in, below the user's Documents folder; empty without one.
std::wstring initialSaveFolder(const std::wstring& documentsFolder);

// Writes the content to the chosen file and returns the result envelope for it.
std::string saveContentAs(const std::wstring& chosenPath, std::span<const std::uint8_t> content,
                          std::string_view pageAddress = {});
