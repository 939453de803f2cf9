#include "app/addresses.h"

std::string localApplicationAddress(std::uint16_t serverPort) {
  return "http://127.0.0.1:" + std::to_string(serverPort) + "/index.html?source=windows_app";
}

std::string startPageAddress(std::uint16_t serverPort) {
  return "http://127.0.0.1:" + std::to_string(serverPort) + "/";
}

std::string mirrorEntry(std::string_view origin) {
  return std::string(origin) + "/?source=windows_app";
}
