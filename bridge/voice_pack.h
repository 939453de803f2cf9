#pragma once
// lumWinWriteVoicePack: a whole voice pack (a ZIP of SOUNDS/...) onto the radio's card in one
// step: checked first, written all or nothing, with the voice it replaces kept in a backup pack.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct VoicePackProgress {
  std::size_t filesDone = 0;
  std::size_t filesTotal = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
};

// Installs a pack (the ZIP's bytes) onto the card at cardRoot (as lumWinGetDrives gives it) and
// returns the result envelope as JSON text:
//   success: {"ok":true,"files_written":N,"files_replaced":M,"backup":"<path>"}
//            (files_written counts every file put on the card, replaced ones included; backup only
//            when a file was replaced: the pack of the replaced files under Documents)
//   refused before anything was written (a bad pack, a bad entry, too little space, no card):
//            {"ok":false,"error":"<Russian message>","card":"untouched"}
//            (with "entry":"<name in the ZIP>" after error when one entry is at fault)
//   failed or canceled while writing:
//            {"ok":false,"error":"<Russian message>","card":"restored"}   or
//            {"ok":false,"canceled":true,"card":"restored"}
//            card "restored": every file added is gone and every file replaced is back;
//            card "not_restored": the card could not be put back in full (pulled out, refused):
//            "error" says so, and "backup" (when made) holds the replaced files.
// Runs on any thread and keeps no state between calls; writes the files on threads of its own,
// which have ended when it returns. progress (may be empty) is called on the
// calling thread: once before the first file with nothing done, then after each file is on the
// card and flushed; bytes are the files' sizes. cancel (may be null) is read between files; once
// it is set the install stops and puts the card back as it was.
std::string installVoicePack(const std::wstring& cardRoot, std::span<const std::uint8_t> zip,
                             std::string_view pageAddress,
                             const std::function<void(const VoicePackProgress&)>& progress,
                             const std::atomic<bool>* cancel);

// lumWinWriteVoicePack(root, packBase64): installVoicePack with the pack in base64 text. Fewer
// than two arguments: {"ok":false,"error":"Недостаточно аргументов"}.
std::string lumWinWriteVoicePack(const std::string& argumentsJson, std::string_view pageAddress);

// Local date and time of a backup, as the system clock gives it.
struct BackupTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The folder that keeps the backup packs, beside the Save dialog's folder under Documents; empty
// without a Documents folder.
std::wstring voiceBackupFolder(const std::wstring& documentsFolder);

// The backup pack's file name: the card's label (made a safe file name; "Карта" when the card has
// none) and the date and time, e.g. "RADIO1 2026-12-17 16-58-03.zip". attempt > 1 adds " (n)"
// before the extension, for a name that is already taken.
std::wstring voiceBackupName(std::wstring_view cardLabel, const BackupTime& time, int attempt = 1);
