#pragma once
// The loopback port that the local server tries first. The browser engine keeps what a page
// stores per origin, and the port is part of the origin: a port of the program's own, the same
// at every start, keeps the application's data from one start to the next.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Ports the program's own port is taken from: above the well-known and common registered server
// ports and below the ephemeral ranges of Windows (49152 and up) and Linux (32768 and up), so
// that a connection made by another program rarely holds it.
inline constexpr std::uint16_t kFirstProgramPort = 20000;
inline constexpr std::uint16_t kProgramPortCount = 12000;

// The port for a Windows user, from the text form of the user's SID: two users signed in at once
// get different ports (unless their SIDs happen to collide, when the second falls back to a
// port of the system's choice). It must never change between versions: a new port is a new
// origin, and the data stored under the old one is out of the application's reach.
std::uint16_t programPortForUser(std::wstring_view userSid);

// The ports the program tries, in order, before one of the system's choice: the user's own port
// first, then kProgramPortCandidates - 1 more derived the same way (from the SID and the number of
// the candidate), so that a port held by another program still leaves the user an origin that is
// the same at every start. Each is in the program's range, and no two are the same.
inline constexpr std::size_t kProgramPortCandidates = 4;
std::vector<std::uint16_t> programPortsForUser(std::wstring_view userSid);

// The text form ("S-1-5-21-...") of the SID of the user this process runs as; empty when it
// cannot be read.
std::wstring currentUserSid();
