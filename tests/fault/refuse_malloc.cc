// Preloaded into the program by startup_memory.py: malloc refuses the
// requests that MATRIS_REFUSE names, so that a shortage of memory falls
// exactly where a test wants it.
//   MATRIS_REFUSE=all      every request, from the process's start on
//   MATRIS_REFUSE=SIZE     every request of SIZE bytes
//   MATRIS_REFUSE=SIZE/N   the first N requests of SIZE bytes
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);  // NOLINT(bugprone-reserved-identifier)

namespace {

struct Refusal {
  bool all = false;
  std::size_t size = SIZE_MAX;  // none
  long count = -1;              // -1: no end
};

// Read once, at the first request, while the process has one thread. getenv
// and strtoul take no memory.
Refusal read_refusal() {
  Refusal refusal;
  const char* const text = std::getenv("MATRIS_REFUSE");
  if (text == nullptr) return refusal;
  if (text[0] == 'a') {
    refusal.all = true;
    return refusal;
  }
  char* end = nullptr;
  refusal.size = std::strtoul(text, &end, 10);
  if (*end == '/') refusal.count = std::strtol(end + 1, nullptr, 10);
  return refusal;
}

bool refused(std::size_t size) {
  static Refusal refusal = read_refusal();
  if (refusal.all) return true;
  if (size != refusal.size || refusal.count == 0) return false;
  if (refusal.count > 0) --refusal.count;
  return true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (refused(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
