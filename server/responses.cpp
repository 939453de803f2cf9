#include "server/responses.h"

std::string successHeader(std::string_view contentType, std::uint64_t contentLength) {
  std::string header = "HTTP/1.1 200 OK\r\nContent-Type: ";
  header += contentType;
  header += "\r\nContent-Length: ";
  header += std::to_string(contentLength);
  header += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  return header;
}
