// The per-file work of a voice pack install done by a plain Win32 program, as the yardstick of
// the bench: for each file a temporary file beside it, one write, a flush, and a move over the
// name. Prints the milliseconds that the files took.
//   plain_pack_writer FOLDER COUNT BYTES
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring folder = argv[1];
  const int count = _wtoi(argv[2]);
  const DWORD bytes = static_cast<DWORD>(_wtoi(argv[3]));
  std::vector<char> content(bytes);
  for (DWORD i = 0; i < bytes; ++i) content[i] = static_cast<char>(i * 31);
  CreateDirectoryW(folder.c_str(), nullptr);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int n = 0; n < count; ++n) {
    wchar_t name[32];
    std::swprintf(name, 32, L"\\f%04d.wav", n);
    const std::wstring path = folder + name;
    const std::wstring temporary = path + L".tmp";
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), bytes, &written, nullptr) && written == bytes &&
                    FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok ||
        !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 1;
  }
  QueryPerformanceCounter(&end);
  std::printf("%.1f\n", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
  return 0;
}
