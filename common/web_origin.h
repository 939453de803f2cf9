#pragma once
// The origin of a web address: which site a document belongs to. Every trust decision about a
// document compares origins read by this one parser, never address texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Scheme and host in lower case, the host as a browser writes it (IP literals canonical), and the
// port with the scheme's default filled in. Two addresses belong to the same site exactly when
// these match.
struct WebOrigin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const WebOrigin&, const WebOrigin&) = default;
};

// The origin of an absolute http or https address. Nothing for any other scheme, for a missing or
// malformed host or port, for an address that carries a user name or password, and for every
// address that a browser might read as another origin than this parser would (a host with
// escapes, white space or characters beyond the usual ones, IPv4 addresses in other than the
// dotted-decimal form, a port of 0): such an address is never one of ours, and guessing at it
// could trust a stranger.
std::optional<WebOrigin> webOriginOf(std::string_view address);

// The origin as a browser serialises it: "scheme://host", and ":port" when the port is not the
// scheme's default.
std::string originText(const WebOrigin& origin);
