#include "app/program_port.h"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/unique_handle.h"

namespace {

// FNV-1a over the UTF-16 code units of the program's identity, the SID and, for every candidate
// after the first, its number: fixed, simple and spread well enough over the range.
std::uint16_t derivedPort(std::wstring_view userSid, std::wstring_view candidate) {
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](std::wstring_view text) {
    for (const wchar_t unit : text) {
      hash ^= static_cast<std::uint16_t>(unit);
      hash *= 16777619u;
    }
  };
  mix(L"ru.lumirek.desktop/");
  mix(userSid);
  mix(candidate);
  return static_cast<std::uint16_t>(kFirstProgramPort + hash % kProgramPortCount);
}

}  // namespace

std::uint16_t programPortForUser(std::wstring_view userSid) {
  return derivedPort(userSid, L"");
}

std::vector<std::uint16_t> programPortsForUser(std::wstring_view userSid) {
  std::vector<std::uint16_t> ports{programPortForUser(userSid)};
  for (unsigned number = 2; ports.size() < kProgramPortCandidates; ++number) {
    const std::uint16_t port = derivedPort(userSid, L"#" + std::to_wstring(number));
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

std::wstring currentUserSid() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return {};
  const UniqueHandle token(rawToken);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}
