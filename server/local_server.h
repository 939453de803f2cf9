#pragma once
// The loopback web server that hands the web application's files to the browser engine.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "server/served_content.h"

// The ports a server tries, in order, before one of the system's choice. The page's origin holds
// the port, and with it what the page stores: the same port at every start keeps that data.
struct PreferredPorts {
  std::vector<std::uint16_t> ports;
  // The first port may still be held for a moment by the program's previous run, which is ending:
  // it is tried again for up to about 2 s before the others. Without this, a port that is taken
  // costs no wait (another program holding it for good must not delay every start).
  bool firstFreesSoon = false;
};

// Both need Winsock started by the caller (a WinsockSession that outlives the server).
// Starts serving wwwDir on 127.0.0.1 and returns the port, or 0 when no server could be started:
// the first of the preferred ports that is free, else one that the system picks; either is bound
// exclusively. The server runs on threads of its own; clearing serverRunning ends it after the
// next accepted connection, so the flag must outlive them.
std::uint16_t startLocalStaticServer(const std::wstring& wwwDir, std::atomic<bool>& serverRunning,
                                     const PreferredPorts& preferred = {});
// The same server for other content: a folder, or one page alone.
std::uint16_t startLocalServer(ServedContent content, std::atomic<bool>& serverRunning,
                               const PreferredPorts& preferred = {});
