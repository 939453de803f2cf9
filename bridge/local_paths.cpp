#include "bridge/local_paths.h"

namespace {

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

bool isRemoteStylePath(std::wstring_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  // The system takes \??\ only with backslashes; slashes are refused as well, harmlessly.
  return path.size() >= 4 && isSeparator(path[0]) && path[1] == L'?' && path[2] == L'?' &&
         isSeparator(path[3]);
}
