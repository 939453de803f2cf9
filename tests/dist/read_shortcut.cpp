// Prints what the shell's own link object reads from a .lnk file, one "name=value" line each
// (UTF-8), so that a test can compare it with what the installer meant to write.
// Usage: read_shortcut.exe LINK_FILE
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/text.h"

namespace {

template <typename Interface>
struct ComPtr {
  Interface* raw = nullptr;
  ~ComPtr() {
    if (raw) raw->Release();
  }
};

void printLine(const char* name, const wchar_t* value) {
  std::printf("%s=%s\n", name, wideToUtf8(value).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = 1;
  {
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link.raw))) &&
        SUCCEEDED(link.raw->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.raw))) &&
        SUCCEEDED(file.raw->Load(argv[1], STGM_READ))) {
      wchar_t text[MAX_PATH * 2] = {};
      int iconIndex = -1;
      link.raw->GetPath(text, MAX_PATH * 2, nullptr, 0);
      printLine("path", text);
      // The path that the item ID list alone leads to.
      text[0] = 0;
      ITEMIDLIST* idList = nullptr;
      if (SUCCEEDED(link.raw->GetIDList(&idList)) && idList) {
        SHGetPathFromIDListW(idList, text);
        CoTaskMemFree(idList);
      }
      printLine("id_list_path", text);
      text[0] = 0;
      link.raw->GetWorkingDirectory(text, MAX_PATH * 2);
      printLine("workdir", text);
      text[0] = 0;
      link.raw->GetDescription(text, MAX_PATH * 2);
      printLine("description", text);
      text[0] = 0;
      link.raw->GetIconLocation(text, MAX_PATH * 2, &iconIndex);
      printLine("icon", text);
      std::printf("icon_index=%d\n", iconIndex);
      text[0] = 0;
      link.raw->GetArguments(text, MAX_PATH * 2);
      printLine("arguments", text);
      exitCode = 0;
    }
  }
  CoUninitialize();
  std::fflush(stdout);
  return exitCode;
}
