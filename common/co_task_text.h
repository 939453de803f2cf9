#pragma once
// Text handed out through a COM interface: allocated with CoTaskMemAlloc, as the caller frees it.
#include <windows.h>

#include <string>

// Copies value into *out. With nullWhenEmpty an empty value gives a null string, as optional
// texts of an interface do.
HRESULT copyOut(const std::wstring& value, LPWSTR* out, bool nullWhenEmpty = false);
