// Makes a drive arrive or leave while programs run, as plugging in or pulling out a card does.
//   drive_events arrive LETTER UNIX_FOLDER   maps the letter to the folder as a removable drive
//   drive_events leave LETTER                removes the letter
// Wine's mount manager maps the drive for every process at once, but it announces only the
// drives that its own device discovery found, so this then announces the change itself the way
// Windows does: WM_DEVICECHANGE with a volume's DEV_BROADCAST_VOLUME, broadcast to every
// top-level window. Exits 1 when the mount manager refuses.
#include <windows.h>
#include <winioctl.h>

#include <dbt.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Wine's own extension of the mount manager (its include/ddk/mountmgr.h).
constexpr DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

struct UnixDrive {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};

bool defineDrive(wchar_t letter, const char* unixFolder) {
  std::vector<char> buffer(sizeof(UnixDrive) + (unixFolder ? std::strlen(unixFolder) + 1 : 0));
  auto* drive = reinterpret_cast<UnixDrive*>(buffer.data());
  drive->size = static_cast<ULONG>(buffer.size());
  drive->letter = static_cast<WCHAR>(towlower(letter));
  drive->type = unixFolder ? DRIVE_REMOVABLE : DRIVE_NO_ROOT_DIR;
  if (unixFolder) {
    drive->mountPointOffset = sizeof(UnixDrive);
    std::strcpy(buffer.data() + sizeof(UnixDrive), unixFolder);
  }
  const HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const BOOL done = DeviceIoControl(manager, kDefineUnixDrive, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(manager);
  return done != FALSE;
}

void announce(wchar_t letter, WPARAM event) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << (towupper(letter) - L'A');
  // Sent, not posted: the message carries a pointer, which only a sent message takes to another
  // process. These are the flags of Wine's own mount manager.
  BroadcastSystemMessageW(BSF_FORCEIFHUNG | BSF_QUERY, nullptr, WM_DEVICECHANGE, event,
                          reinterpret_cast<LPARAM>(&volume));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring action = argv[1];
  const wchar_t letter = argv[2][0];
  if (action == L"arrive" && argc >= 4) {
    char unixFolder[MAX_PATH * 3] = "";
    WideCharToMultiByte(CP_UTF8, 0, argv[3], -1, unixFolder, sizeof unixFolder, nullptr, nullptr);
    if (!defineDrive(letter, unixFolder)) return 1;
    announce(letter, DBT_DEVICEARRIVAL);
    return 0;
  }
  if (action == L"leave") {
    if (!defineDrive(letter, nullptr)) return 1;
    announce(letter, DBT_DEVICEREMOVECOMPLETE);
    return 0;
  }
  return 2;
}
