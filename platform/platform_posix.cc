// The POSIX flavour of the platform layer.
#include "platform/platform_posix.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MATRIS_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MATRIS_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#ifdef MATRIS_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX asks for it

namespace matris {

IoFailure classify_write_error(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return IoFailure::access_denied;
    case ENOSPC:
    case EDQUOT:
      return IoFailure::disk_full;
    default:
      return IoFailure::other;
  }
}

IoFailure classify_read_error(int error) {
  // A pipe whose writer has gone reads as the end of the input.
  return error == EPIPE ? IoFailure::end_of_input : IoFailure::other;
}

ChildOutcome classify_spawn_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case ELOOP:
    case ENAMETOOLONG:
      return ChildOutcome::not_found;
    default:
      return ChildOutcome::failed;
  }
}

std::size_t present_as_console_line(std::span<char> buffer, std::size_t count) {
  if (count == 0 || buffer[count - 1] != '\n') return count;
  buffer[count - 1] = '\r';
  if (count < buffer.size()) buffer[count++] = '\n';
  return count;
}

std::optional<std::string> find_along_path(std::string_view path, std::string_view name) {
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

namespace {

class PosixPlatform final : public Platform {
 public:
  IoResult read(Stream from, std::span<char> into) override {
    const int fd = static_cast<int>(from);
    ssize_t got;
    do {
      got = ::read(fd, into.data(), into.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {0, classify_read_error(errno)};
    if (got == 0) return {0, IoFailure::end_of_input};
    std::size_t count = static_cast<std::size_t>(got);
    // Only a block that ends in LF can need it; asking first would cost a
    // system call for every block of a file.
    if (into[count - 1] == '\n' && is_character_device(from)) {
      count = present_as_console_line(into, count);
    }
    return {count, IoFailure::none};
  }

  IoResult write(Stream to, std::string_view bytes) override {
    const int fd = static_cast<int>(to);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return {done, classify_write_error(errno)};
      if (put == 0) return {done, IoFailure::disk_full};
      done += static_cast<std::size_t>(put);
    }
    return {done, IoFailure::none};
  }

  bool is_character_device(Stream stream) override {
    struct stat info {};
    return ::fstat(static_cast<int>(stream), &info) == 0 && S_ISCHR(info.st_mode);
  }

  bool is_regular_file(Stream stream) override {
    struct stat info {};
    return ::fstat(static_cast<int>(stream), &info) == 0 && S_ISREG(info.st_mode);
  }

  std::optional<std::string> environment(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  ChildOutcome run_interpreter(const std::string& interpreter,
                               const std::string& command) override {
    std::string option = "-c";
    std::vector<char*> argv = {const_cast<char*>(interpreter.c_str()), option.data(),
                               const_cast<char*>(command.c_str()), nullptr};
    pid_t child = 0;
    const int error =
        ::posix_spawn(&child, interpreter.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) return classify_spawn_error(error);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ChildOutcome::ran;
  }

  std::optional<std::string> default_interpreter() override {
    const std::optional<std::string> path = environment("PATH");
    if (!path) return std::nullopt;
    return find_along_path(*path, "sh");
  }

  [[noreturn]] void exit_process(int status) override {
#ifdef MATRIS_LEAK_CHECK_AT_EXIT
    // _exit skips the leak check that a sanitized process makes at exit.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
  }
};

}  // namespace

Platform& system_platform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace matris
