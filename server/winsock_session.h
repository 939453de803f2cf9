#pragma once
// Winsock for the life of its owner: started once where the server is started, and cleaned up
// when the owner goes, whether or not a server was started.
#include <winsock2.h>

class WinsockSession {
 public:
  WinsockSession() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~WinsockSession() {
    if (started_) WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  // False when the system has no Winsock 2.2 to give: no server can run.
  bool started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};
