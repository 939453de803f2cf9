// Writes the reload page shown after repeated renderer failures to standard output, so that a
// browser test can load exactly the text the window would. "address URL" makes its button go to
// the address; "html" takes the application's page text from standard input.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "app/process_failure_page.h"

int main(int argc, char** argv) {
  ApplicationDocument application;
  if (argc == 3 && std::string(argv[1]) == "address") {
    application.address = argv[2];
  } else if (argc == 2 && std::string(argv[1]) == "html") {
    _setmode(_fileno(stdin), _O_BINARY);
    application.html.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string page = processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                              COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, application);
  std::fwrite(page.data(), 1, page.size(), stdout);
  return 0;
}
