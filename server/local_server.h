#pragma once
// The loopback web server that hands the web application's files to the browser engine.
#include <atomic>
#include <cstdint>
#include <string>

#include "server/served_content.h"

// Starts serving wwwDir on 127.0.0.1 and returns the port, or 0 when no server could be started.
// The port is preferredPort when it is free, or becomes free within about 2 s (the page's origin,
// and with it what the page stores, stays the same from one start to the next, even right after
// the previous run), else one that the system picks; either is bound exclusively. The server runs on detached
// threads of its own; clearing serverRunning ends it after the next accepted connection, so the flag must
// outlive them.
std::uint16_t startLocalStaticServer(const std::wstring& wwwDir, std::atomic<bool>& serverRunning,
                                     std::uint16_t preferredPort = 0);
// The same server for other content: a folder, or one page alone.
std::uint16_t startLocalServer(ServedContent content, std::atomic<bool>& serverRunning,
                               std::uint16_t preferredPort = 0);
