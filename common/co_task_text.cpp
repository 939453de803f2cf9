#include "common/co_task_text.h"

#include <objbase.h>

#include <cstring>

HRESULT copyOut(const std::wstring& value, LPWSTR* out, bool nullWhenEmpty) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (value.empty() && nullWhenEmpty) return S_OK;
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}
