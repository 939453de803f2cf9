#include "bridge/voice_pack.h"

#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "bridge/call_result.h"
#include "bridge/file_write.h"
#include "bridge/json_text.h"
#include "bridge/local_paths.h"
#include "bridge/payload.h"
#include "bridge/sound_writer.h"
#include "bridge/voice_pack_rules.h"
#include "bridge/write_ahead.h"
#include "bridge/zip_archive.h"
#include "common/text.h"
#include "common/unique_handle.h"

namespace {

// Inflated sounds kept from the check for the write, in all. A pack that the page builds stores its
// sounds (they barely compress), and a stored sound is checked and written in place in the pack,
// so this is only for packs that other tools deflated: beyond it a sound is inflated again when it
// is written, so that an install holds at most the pack, this much and the sounds being written
// (one for each writing thread).
constexpr std::size_t kKeptInflatedBytes = 64u << 20;

// Files written at once to their temporary names, and how far ahead of the one going into place
// they may be: a failure or a cancel finds at most that many temporary files to take back.
constexpr std::size_t kWritingThreads = 2;
constexpr std::size_t kFilesWrittenAhead = 8;

// One file of the pack and its place on the card.
struct PlannedFile {
  ZipEntry entry;
  PackPlace place;
  std::wstring path;  // card root + relative path
  bool replaces = false;
  std::optional<ZipContent> content;  // as checked, when kept for the write
};

struct Plan {
  std::vector<PlannedFile> files;
  std::vector<std::wstring> missingFolders;  // outermost first
  std::uint64_t bytes = 0;
};

std::string refusal(const std::string& error, std::string_view entryName = {}) {
  // The entry's name as the system reads it: a malformed sequence is shown as it will be refused.
  const std::string entry = wideToUtf8(utf8ToWide(entryName));
  std::vector<ResultValue> values;
  if (!entryName.empty()) values.emplace_back("entry", entry);
  values.emplace_back("card", "untouched");
  return errorResult(error, values);
}

std::string refusedEntry(std::string_view entryName, const std::string& reason) {
  return refusal(badEntryText(entryName, reason), entryName);
}

std::wstring upperCase(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
  std::string result = text;
  for (char& c : result) {
    if (c == '.') c = ',';
  }
  return result + " МБ";
}

std::wstring documentsFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

std::wstring volumeLabel(const std::wstring& root) {
  wchar_t label[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
    return {};
  return label;
}

bool readWholeFile(const std::wstring& path, std::vector<std::uint8_t>& content) {
  const UniqueFileHandle file(CreateFileW(systemPathFor(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > kVoicePackLimits.maxEntrySize)
    return false;
  content.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  return content.empty() ||
         (ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr) &&
          read == content.size());
}

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  DWORD written = 0;
  return bytes.empty() ||
         (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size());
}

// The name a file of the card has inside a pack.
std::string packEntryName(const PackPlace& place) {
  std::wstring name = L"SOUNDS/" + place.language + L"/";
  if (!place.folder.empty()) name += place.folder + L"/";
  return wideToUtf8(name + place.file);
}

// Checks everything that can be checked without writing: the archive, every entry's place and
// sound, what is on the card where the files go, and the card's free space. Returns a refusal,
// or an empty text with the plan filled in.
std::string planInstall(const std::wstring& root, std::span<const std::uint8_t> zip, Plan& plan) {
  const ZipDirectory directory = readZipDirectory(zip, kVoicePackLimits);
  if (directory.problem != ZipProblem::None) {
    if (!directory.entry.empty()) return refusedEntry(directory.entry, zipProblemText(directory.problem));
    return refusal(zipProblemText(directory.problem));
  }
  std::set<std::wstring> targets;
  std::vector<std::wstring> folders;
  for (const ZipEntry& entry : directory.entries) {
    if (entry.isDirectory) continue;
    PlannedFile file;
    file.entry = entry;
    if (const PlaceProblem problem = packPlaceFor(entry.name, file.place); problem != PlaceProblem::None)
      return refusedEntry(entry.name, placeProblemText(problem));
    const std::wstring relative = cardRelativePath(file.place);
    if (!fitsOnCard(root, relative))
      return refusedEntry(entry.name, placeProblemText(PlaceProblem::NameTooLong));
    // The card's file system takes names in any letter case as the same name.
    if (!targets.insert(upperCase(relative)).second)
      return refusedEntry(entry.name, "файл повторяется в паке");
    file.path = root + relative;
    for (std::wstring folder = L"SOUNDS", rest = relative.substr(7);;) {
      const std::size_t separator = rest.find(L'\\');
      if (separator == std::wstring::npos) break;
      folder += L"\\" + rest.substr(0, separator);
      rest = rest.substr(separator + 1);
      folders.push_back(folder);
    }
    plan.bytes += entry.size;
    plan.files.push_back(std::move(file));
  }
  if (plan.files.empty()) return refusal("В паке нет звуков для пульта");

  std::size_t kept = 0;
  for (PlannedFile& file : plan.files) {
    ZipProblem problem = ZipProblem::None;
    ZipContent content = readZipEntry(zip, file.entry, problem);
    if (problem != ZipProblem::None) return refusedEntry(file.entry.name, zipProblemText(problem));
    if (const WavProblem wav = checkRadioWav(content.bytes()); wav != WavProblem::None)
      return refusedEntry(file.entry.name, wavProblemText(wav));
    if (kept + content.ownedBytes() <= kKeptInflatedBytes) {
      kept += content.ownedBytes();
      file.content = std::move(content);
    }
  }

  const DWORD rootAttributes = GetFileAttributesW(root.c_str());
  if (rootAttributes == INVALID_FILE_ATTRIBUTES || !(rootAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return refusal("Карта не найдена: вставьте её и выберите снова");

  std::set<std::wstring> seenFolders{upperCase(L"SOUNDS")};
  folders.insert(folders.begin(), L"SOUNDS");
  for (const std::wstring& folder : folders) {
    if (folder != L"SOUNDS" && !seenFolders.insert(upperCase(folder)).second) continue;
    const DWORD attributes = GetFileAttributesW(systemPathFor(root + folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      plan.missingFolders.push_back(root + folder);
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return refusal("На карте файл «" + wideToUtf8(folder) + "» стоит на месте папки пака");
    }
  }
  for (PlannedFile& file : plan.files) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(systemPathFor(file.path).c_str(), GetFileExInfoStandard, &data)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      return refusal("Нет доступа к файлу " + wideToUtf8(file.path) + " на карте");
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      return refusedEntry(file.entry.name, "на карте на этом месте папка");
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      return refusedEntry(file.entry.name, "файл на карте защищён от записи");
    // The file goes into the backup, which is built in memory one file at a time.
    if ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) >
        kVoicePackLimits.maxEntrySize)
      return refusedEntry(file.entry.name, "заменяемый файл на карте больше 64 МБ");
    file.replaces = true;
  }

  // The replaced files stay on the card, moved aside, until every new file is there: the card
  // must hold the whole pack beside them. Each file takes whole clusters, each new folder one.
  ULARGE_INTEGER freeToCaller = {};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceExW(root.c_str(), &freeToCaller, nullptr, nullptr))
    return refusal("Карта не найдена: вставьте её и выберите снова");
  std::uint64_t cluster = 32768;  // the largest cluster of a FAT32 card, when the system does not say
  if (GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
      sectorsPerCluster * bytesPerSector != 0)
    cluster = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  std::uint64_t needed = (plan.missingFolders.size() + 1) * cluster;
  for (const PlannedFile& file : plan.files) needed += (file.entry.size + cluster - 1) / cluster * cluster;
  if (freeToCaller.QuadPart < needed)
    return refusal("На карте недостаточно места: нужно " + megabytes(needed) + ", свободно " +
                   megabytes(freeToCaller.QuadPart));
  return {};
}

// Saves every file that the install replaces into a new pack under Documents. Returns an empty
// text with the pack's path in `path`, or the refusal (and no file) when it could not be made
// whole.
std::string writeBackup(const std::wstring& root, const Plan& plan, std::wstring& path) {
  const std::string cannotSave =
      refusal("Не удалось сохранить заменяемые файлы в папку Документы\\Lumirek: установка не начата");
  const std::wstring folder = voiceBackupFolder(documentsFolder());
  if (folder.empty()) return cannotSave;
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  const BackupTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  const std::wstring label = volumeLabel(root);
  UniqueFileHandle file;
  for (int attempt = 1; attempt < 100 && !file.valid(); ++attempt) {
    path = folder + L"\\" + voiceBackupName(label, time, attempt);
    file = UniqueFileHandle(CreateFileW(systemPathFor(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file.valid()) return cannotSave;
  ZipBuilder builder;
  std::string refused;
  for (const PlannedFile& planned : plan.files) {
    if (!planned.replaces) continue;
    std::vector<std::uint8_t> content;
    if (!readWholeFile(planned.path, content)) {
      refused = refusal("Файл «" + wideToUtf8(planned.path) +
                        "» на карте не читается или занят другой программой: установка не начата");
      break;
    }
    if (!writeAll(file.get(), builder.addStored(packEntryName(planned.place), content))) {
      refused = cannotSave;
      break;
    }
  }
  if (refused.empty() && !(writeAll(file.get(), builder.finish()) && FlushFileBuffers(file.get())))
    refused = cannotSave;
  file = UniqueFileHandle();
  if (!refused.empty()) {
    DeleteFileW(systemPathFor(path).c_str());
    path.clear();
  }
  return refused;
}

// What the install has changed on the card so far, to be undone on a failure.
struct Changes {
  struct File {
    std::wstring path;
    std::wstring aside;  // where the replaced file waits; empty for an added file
  };
  std::vector<File> files;
  std::vector<std::wstring> folders;
  bool lost = false;  // a replaced file that could not be put back at once

  bool empty() const { return files.empty() && folders.empty() && !lost; }

  // Puts the card back as it was; false when some of it could not be (the card is gone).
  bool undo() const {
    bool whole = !lost;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
      const std::wstring path = systemPathFor(file->path);
      if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) whole = false;
      if (!file->aside.empty() && !MoveFileExW(file->aside.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
        whole = false;
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
      if (!RemoveDirectoryW(systemPathFor(*folder).c_str())) whole = false;
    }
    return whole;
  }

  // The new files are all in place: the replaced ones are no longer needed on the card.
  void keep() const {
    for (const File& file : files) {
      if (!file.aside.empty()) DeleteFileW(file.aside.c_str());
    }
  }
};

std::string cardRelative(const std::wstring& root, const std::wstring& path) {
  return wideToUtf8(path.substr(root.size()));
}

std::string failure(const std::string& what, bool canceled, const Changes& changes,
                    const std::wstring& backup) {
  const bool untouched = changes.empty();
  const bool restored = untouched || changes.undo();
  std::string message = what;
  if (restored) {
    if (!untouched) message += ". Карта возвращена в прежнее состояние";
    // The card holds again everything that the backup holds.
    if (!backup.empty()) DeleteFileW(systemPathFor(backup).c_str());
  } else {
    message += ". Вернуть карту в прежнее состояние не удалось";
    if (!backup.empty()) message += "; заменённые файлы сохранены в " + wideToUtf8(backup);
  }
  const std::string backupPath = wideToUtf8(backup);
  std::vector<ResultValue> values{{"card", untouched ? "untouched" : restored ? "restored" : "not_restored"}};
  if (!restored && !backup.empty()) values.emplace_back("backup", backupPath);
  return canceled ? canceledResult(values) : errorResult(message, values);
}

}  // namespace

std::wstring voiceBackupFolder(const std::wstring& documents) {
  if (documents.empty()) return {};
  return documents + L"\\Lumirek\\Прежние голоса";
}

std::wstring voiceBackupName(std::wstring_view cardLabel, const BackupTime& time, int attempt) {
  std::wstring label = std::wstring(cardLabel).find_first_not_of(L" .") == std::wstring::npos
                           ? std::wstring(L"Карта")
                           : sanitizeFileName(cardLabel);
  wchar_t date[64] = {};
  std::swprintf(date, 64, L" %04d-%02d-%02d %02d-%02d-%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  std::wstring name = label + date;
  if (attempt > 1) name += L" (" + std::to_wstring(attempt) + L")";
  return name + L".zip";
}

std::string installVoicePack(const std::wstring& cardRoot, std::span<const std::uint8_t> zip,
                             std::string_view pageAddress,
                             const std::function<void(const VoicePackProgress&)>& progress,
                             const std::atomic<bool>* cancel) {
  const std::wstring root = normalizeCardRoot(cardRoot);
  // As for one sound: a card is a local drive or folder, never a share or a relative path.
  if (isRemoteStylePath(cardRoot) || !isAbsoluteCardRoot(root))
    return refusal("Нет доступа для записи в " + wideToUtf8(cardRoot));
  Plan plan;
  if (std::string refused = planInstall(root, zip, plan); !refused.empty()) return refused;

  std::wstring backup;
  std::size_t replacing = 0;
  for (const PlannedFile& file : plan.files) replacing += file.replaces ? 1 : 0;
  if (replacing > 0) {
    if (std::string refused = writeBackup(root, plan, backup); !refused.empty()) return refused;
  }

  // Asked once for the card rather than for each file.
  const NamedStreams streams = namedStreamsOnVolume(root);
  VoicePackProgress done{0, plan.files.size(), 0, plan.bytes};
  if (progress) progress(done);
  Changes changes;
  const auto canceled = [cancel] { return cancel && cancel->load(); };
  for (const std::wstring& folder : plan.missingFolders) {
    if (canceled()) return failure({}, true, changes, backup);
    if (!CreateDirectoryW(systemPathFor(folder).c_str(), nullptr))
      return failure("Не удалось создать папку «" + cardRelative(root, folder) + "» на карте", false, changes,
                     backup);
    changes.folders.push_back(folder);
  }
  // Written ahead by two threads besides this one: on a card, as under Wine, a small file's time
  // is mostly waiting for the medium, and the next file's write overlaps this one's move.
  std::vector<ZipProblem> unreadable(plan.files.size(), ZipProblem::None);
  WriteAhead writer(
      plan.files.size(),
      [&](std::size_t index, std::wstring& temporary) {
        const PlannedFile& file = plan.files[index];
        ZipContent inflated;
        if (!file.content) {
          // Inflated once already when it was checked; the bytes are the same, so this is a guard.
          inflated = readZipEntry(zip, file.entry, unreadable[index]);
          if (unreadable[index] != ZipProblem::None) return WriteOutcome::WriteFailed;
        }
        const std::span<const std::uint8_t> content = file.content ? file.content->bytes() : inflated.bytes();
        return writeTemporaryBeside(file.path, content, pageAddress, streams, temporary);
      },
      kWritingThreads, kFilesWrittenAhead);
  for (std::size_t index = 0; index < plan.files.size(); ++index) {
    PlannedFile& file = plan.files[index];
    const auto fail = [&](const std::string& what) {
      writer.stop();
      return failure(what, false, changes, backup);
    };
    if (canceled()) {
      writer.stop();
      return failure({}, true, changes, backup);
    }
    const std::string name = cardRelative(root, file.path);
    const WriteAhead::Written written = writer.take();
    if (written.outOfMemory) return fail("Недостаточно памяти для записи «" + name + "»");
    if (unreadable[index] != ZipProblem::None)
      return fail(badEntryText(file.entry.name, zipProblemText(unreadable[index])));
    if (written.outcome == WriteOutcome::WriteFailed)
      return fail("Не удалось записать «" + name + "»: карта заполнена, извлечена или неисправна");
    if (written.outcome == WriteOutcome::CannotCreate)
      return fail("Не удалось создать «" + name + "»: карта извлечена или защищена от записи");
    const std::wstring& temporary = written.temporaryPath;
    Changes::File change{file.path, {}};
    if (file.replaces) {
      change.aside = moveAside(file.path);
      if (change.aside.empty()) {
        DeleteFileW(temporary.c_str());
        return fail("Файл «" + name + "» на карте занят другой программой или защищён от записи");
      }
    }
    // Never over a file: one that appeared since the check is someone else's.
    if (!MoveFileExW(temporary.c_str(), systemPathFor(file.path).c_str(), MOVEFILE_WRITE_THROUGH)) {
      DeleteFileW(temporary.c_str());
      if (!change.aside.empty() &&
          !MoveFileExW(change.aside.c_str(), systemPathFor(file.path).c_str(), MOVEFILE_WRITE_THROUGH))
        changes.lost = true;
      return fail("Не удалось поставить «" + name + "» на место на карте");
    }
    changes.files.push_back(std::move(change));
    done.filesDone += 1;
    done.bytesDone += file.entry.size;
    file.content.reset();
    if (progress) progress(done);
  }
  changes.keep();

  const std::string backupPath = wideToUtf8(backup);
  std::vector<ResultValue> values{{"files_written", std::uint64_t{plan.files.size()}},
                                  {"files_replaced", std::uint64_t{replacing}}};
  if (!backup.empty()) values.emplace_back("backup", backupPath);
  return okResult(values);
}

std::string lumWinWriteVoicePack(const std::string& argumentsJson, std::string_view pageAddress) {
  const std::vector<std::string> args = parseStringArgs(argumentsJson);
  if (args.size() < 2) return std::string(kTooFewArguments);
  const std::vector<std::uint8_t> zip = base64Decode(args[1]);
  return installVoicePack(utf8ToWide(args[0]), zip, pageAddress, {}, nullptr);
}
