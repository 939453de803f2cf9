#pragma once
// Whom a request is addressed to. The program opens its server only as 127.0.0.1:<port>; a page
// of another name that resolves to this computer (DNS rebinding) sends its own name in Host, and
// must read nothing, since the port is fixed per user and can be found by scanning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "127.0.0.1:<port>", the port in decimal: the one Host the server answers.
std::string serverHost(std::uint16_t port);

// The value of the request's Host header without the blanks around it, or nothing when the
// header block has none or more than one.
std::optional<std::string_view> hostHeader(std::string_view request);

// True when the request carries exactly one Host header and it is serverHost(port).
bool addressedToServer(std::string_view request, std::uint16_t port);
