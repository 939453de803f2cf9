#pragma once
// The texts the server answers with.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kBadRequestResponse =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kNotFoundResponse =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
    "Not Found";

// The header of a 200 answer: exactly five lines, the last one ending the header.
std::string successHeader(std::string_view contentType, std::uint64_t contentLength);
