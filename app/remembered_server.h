#pragma once
// The one server address that the user connected to by hand on the start page, kept in a small
// file inside the engine's profile folder so that it survives restarts. The program keeps it
// itself, rather than the page's storage, because it trusts that server.
#include <string>
#include <string_view>

class OfflineStartPage;
class TrustedDocuments;

// The file's name inside the profile folder.
inline constexpr std::wstring_view kRememberedServerFileName = L"lum_custom_win_srv.txt";

// An address as the start page keeps it: white space trimmed at both ends and trailing slashes
// removed. Empty when nothing is left, when the text holds a control character or is too long
// to be an address: such text is never remembered.
std::string rememberedServerAddress(std::string_view text);

// The origin of the address kept in the profile folder (earlier versions kept whole addresses),
// or "" when there is none, the file is unusable or the address has no origin this program reads.
std::string readRememberedServer(const std::wstring& profileFolder);

// Keeps the address (rememberedServerAddress of it, which must not be empty) in the profile
// folder, creating the folder when missing. The old address stays when writing fails.
bool rememberServer(const std::wstring& profileFolder, std::string_view address);

// The start page's own function: keeps the server that the user connected to by hand. Only the
// start page may change it, since the chosen server is trusted like the mirrors. The page sends
// the origin as its browser read it; an origin that this program would read otherwise, or not
// at all, is refused, so that "ok" always means the window will trust the server.
std::string lumWinRememberServer(const std::wstring& profileFolder, TrustedDocuments& trusted,
                                 OfflineStartPage& startPage, const std::string& arguments,
                                 const std::string& sender);
