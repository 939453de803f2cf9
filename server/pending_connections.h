#pragma once
// How the listener sleeps until a connection is pending. An event that the listening socket sets
// wakes it far sooner than select does under Wine on a busy machine (a fraction of a millisecond
// against several). But Wine reports each pending connection once and reports the next only after
// an accept has taken one: a report that arrives for a connection the listener had already taken
// in a burst leaves the socket silent, however many connections come after it. So once a report
// has found nothing to accept, the listener looks at the socket itself (select) until an accept
// succeeds again.
#include <winsock2.h>

#include "common/unique_handle.h"

class PendingConnections {
 public:
  // Asks the listening socket to report pending connections; false when it will not.
  bool watch(SOCKET listening);

  // Returns once a connection may be pending.
  void waitForOne();

  // An accept has taken a connection: the socket reports the next one again.
  void taken() { reportUnanswered_ = false; }

 private:
  SOCKET listening_ = INVALID_SOCKET;
  UniqueHandle reported_;
  // A report (the event, or the socket's record of it) was seen and no accept has succeeded since.
  bool reportUnanswered_ = false;
};
