// Ends the way its argument says, through the program's terminate handler: an uncaught standard
// exception, an uncaught exception of another type, or std::terminate without one.
#include <cstring>
#include <exception>
#include <stdexcept>

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "";
  if (std::strcmp(how, "standard") == 0) throw std::runtime_error("the engine went away");
  if (std::strcmp(how, "other") == 0) throw 42;
  std::terminate();
}
