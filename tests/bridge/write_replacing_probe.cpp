// Writes a small file with the bridge's own replacing write, for tests that watch from Linux what
// reaches the file system (flush_before_move_test.py).
//   write_replacing_probe PATH   exits 0 when the file was written
#include <cstdint>

#include "bridge/file_write.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::uint8_t content[] = {'R', 'I', 'F', 'F'};
  return writeFileReplacing(argv[1], content) == WriteOutcome::Written ? 0 : 1;
}
