#include "app/module_folder.h"

std::wstring parentFolder(std::wstring_view path) {
  const size_t separator = path.rfind(L'\\');
  return std::wstring(separator == std::wstring_view::npos ? path : path.substr(0, separator));
}
