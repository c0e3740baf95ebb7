// Preloaded into the program by one_failed_write.py: the write to standard
// output numbered MATRIS_FAIL_WRITE (counted from 1) fails with EIO, a
// failure the program ignores; every other write goes through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, std::size_t);

long writes_to_output = 0;

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, std::size_t n) {  // the C library's names
  static const auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  static const long failing = [] {
    const char* const text = std::getenv("MATRIS_FAIL_WRITE");
    return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
  }();
  if (fd == 1 && ++writes_to_output == failing) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, n);
}
