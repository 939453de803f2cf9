#pragma once
// The addresses the program opens: the local application and the cloud mirrors' entries.
#include <cstdint>
#include <string>
#include <string_view>

// "http://127.0.0.1:<port>/index.html?source=windows_app", the port in decimal.
std::string localApplicationAddress(std::uint16_t serverPort);

// "http://127.0.0.1:<port>/": the start page, when the program's server serves it.
std::string startPageAddress(std::uint16_t serverPort);

// A cloud mirror's entry: its origin followed by "/?source=windows_app".
std::string mirrorEntry(std::string_view origin);
