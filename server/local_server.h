#pragma once
// The loopback web server that hands the web application's files to the browser engine.
#include <atomic>
#include <cstdint>
#include <string>

// Starts serving wwwDir on 127.0.0.1 at a port that the system picks and returns that port, or 0
// when no server could be started. The server runs on detached threads of its own; clearing
// serverRunning ends it after the next accepted connection, so the flag must outlive them.
std::uint16_t startLocalStaticServer(const std::wstring& wwwDir, std::atomic<bool>& serverRunning);
