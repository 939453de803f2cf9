/*
 * Reads a file's size, write time and change time from its path in one system query, and judges
 * whether such a stamp is old enough to rely on. The native calls are looked up in ntdll once and
 * shared by later queries; when one of them is absent, no file gets a stamp. The age check takes
 * the current time from its caller, in the units that fileTimeNow returns.
 */
#include "server/file_stamp.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>

namespace {

// FILE_NETWORK_OPEN_INFORMATION: what NtQueryFullAttributesFile reads.
struct NetworkOpenInformation {
  // The system fills these fields by position, so their order and widths must stay, even for those
  // that nothing here reads.
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG fileAttributes;
};

using QueryFullAttributes = NTSTATUS(NTAPI*)(POBJECT_ATTRIBUTES, NetworkOpenInformation*);
using DosPathToNtPath = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PWSTR*, void*);
using FreeUnicodeString = VOID(NTAPI*)(PUNICODE_STRING);

// The system's own calls behind GetFileAttributesExW, which alone also give the change time.
struct NtFileCalls {
  QueryFullAttributes query = nullptr;
  DosPathToNtPath toNtPath = nullptr;
  FreeUnicodeString freeString = nullptr;
};

const NtFileCalls& ntFileCalls() {
  static const NtFileCalls calls = [] {
    NtFileCalls found;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return found;
    found.query = reinterpret_cast<QueryFullAttributes>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryFullAttributesFile")));
    found.toNtPath = reinterpret_cast<DosPathToNtPath>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
    found.freeString = reinterpret_cast<FreeUnicodeString>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlFreeUnicodeString")));
    return found;
  }();
  return calls;
}

std::int64_t fileTimeValue(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

std::optional<FileStamp> plainFileStamp(const std::wstring& path) {
  const NtFileCalls& calls = ntFileCalls();
  if (!calls.query || !calls.toNtPath || !calls.freeString) return std::nullopt;
  UNICODE_STRING ntPath{};
  if (!calls.toNtPath(path.c_str(), &ntPath, nullptr, nullptr)) return std::nullopt;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &ntPath, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  NetworkOpenInformation information{};
  const NTSTATUS status = calls.query(&attributes, &information);
  // The conversion allocated ntPath's buffer, so it is freed before the status is looked at and no
  // return below leaks it.
  calls.freeString(&ntPath);
  if (status < 0 || (information.fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      information.endOfFile.QuadPart < 0)
    return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(information.endOfFile.QuadPart),
                   information.lastWriteTime.QuadPart, information.changeTime.QuadPart};
}

bool stampSettled(const FileStamp& stamp, std::int64_t now) {
  const std::int64_t latest = std::max(stamp.lastWrite, stamp.lastChange);
  // With now at 100 s, a stamp whose later time is 97 s is settled and one at 98 s is not.
  return latest <= now - kSettledStampAge;
}

std::int64_t fileTimeNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return fileTimeValue(now);
}
