// The POSIX flavour of the platform layer.
#include "platform/platform_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/read_ahead.h"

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

IoFailure classify_write_error(int error, bool descriptor_open) {
  switch (error) {
    case EACCES:
    case EPERM:
      return IoFailure::access_denied;
    case EBADF:
      // Open but not for writing (as after 1<file), unlike one not open at all.
      return descriptor_open ? IoFailure::access_denied : IoFailure::other;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file-size limit, when its signal is ignored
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
    // The file does not exist, or access to it is denied: the next step may
    // find another. One that exists but is no program (ENOEXEC), a link that
    // leads nowhere (ELOOP) or a name too long (ENAMETOOLONG) gives up.
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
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

std::optional<std::string> locate_interpreter(std::string_view name,
                                              const std::optional<std::string>& path) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (!path) return std::nullopt;
  return find_along_path(*path, name);
}

namespace {

// A descriptor in non-blocking mode says EAGAIN where a blocking one would
// wait: wait for it here. False when the wait itself fails (errno set).
bool would_block(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd watched{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, -1);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// One read(2), retried when interrupted or not ready yet: the count, 0 at the
// end, -1 with errno.
ssize_t read_once(int fd, char* into, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, into, size);
  } while (got < 0 && (errno == EINTR || would_block(fd, POLLIN)));
  return got;
}

IoResult read_input_file(std::span<char> into) {
  const ssize_t got = read_once(0, into.data(), into.size());
  if (got < 0) return {0, classify_read_error(errno)};
  return {static_cast<std::size_t>(got), IoFailure::none};
}

// Moves the offset of standard input back, for whoever reads it next: a
// child, or the command after the program.
void rewind_input_file(std::size_t bytes) { ::lseek(0, -static_cast<off_t>(bytes), SEEK_CUR); }

// Looks into standard input, a pipe, without taking from it: tee(2) copies
// what the pipe holds into a pipe of our own (the pages shared, not copied),
// of which the bytes looked at before are dropped into the null device and
// the rest read back, so that it is empty again for the next look. Linux
// alone has tee; elsewhere, and when standard input is no pipe (tee refuses
// a socket), nothing is seen.
class InputPeek {
 public:
  InputPeek() = default;
  InputPeek(const InputPeek&) = delete;
  InputPeek& operator=(const InputPeek&) = delete;
  ~InputPeek() {
    for (const int fd : {copy_[0], copy_[1], null_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Gets ready to look as the process starts, so that standard input's pipe
  // is large while the program asks its first questions.
  void prepare() {
#if defined(__linux__)
    if (state_ == State::unasked) start();
#endif
  }

  std::size_t look(std::size_t skip, std::span<char> into) {
#if defined(__linux__)
    if (state_ == State::unasked) start();
    if (state_ != State::usable || into.empty()) return 0;
    ssize_t shown;
    do {
      shown = ::tee(0, copy_[1], skip + into.size(), SPLICE_F_NONBLOCK);
    } while (shown < 0 && errno == EINTR);
    if (shown <= 0) {
      // Empty (EAGAIN) or ended (0); anything else says no look will do.
      if (shown < 0 && errno != EAGAIN) state_ = State::unusable;
      return 0;
    }
    const auto count = static_cast<std::size_t>(shown);
    const std::size_t dropped = std::min(skip, count);
    if (!drop_copied(dropped) || !read_back(into.first(count - dropped))) {
      state_ = State::unusable;  // our own pipe no longer empties: stop looking
      return 0;
    }
    return count - dropped;
#else
    static_cast<void>(skip);
    static_cast<void>(into);
    return 0;
#endif
  }

  // Moves what a look showed from the pipe into the null device, without a
  // copy; false when it cannot (and then the reads take them).
  bool drop(std::size_t count, std::size_t& dropped) {
#if defined(__linux__)
    while (state_ == State::usable && null_ >= 0 && dropped < count) {
      const ssize_t gone = ::splice(0, nullptr, null_, nullptr, count - dropped, SPLICE_F_NONBLOCK);
      if (gone < 0 && errno == EINTR) continue;
      if (gone < 0 && errno == EAGAIN) return true;  // not there: another reader took them
      if (gone <= 0) return false;
      dropped += static_cast<std::size_t>(gone);
    }
    return dropped == count;
#else
    static_cast<void>(count);
    static_cast<void>(dropped);
    return false;
#endif
  }

 private:
  enum class State { unasked, usable, unusable };

#if defined(__linux__)
  static constexpr int kPipeSize = 1 << 20;

  void start() {
    state_ = State::unusable;
    struct stat info {};
    if (::fstat(0, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    // Close-on-exec: the pause's command gets none of it.
    if (::pipe2(copy_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // tee copies a buffer of the pipe to a buffer of ours: room for as many
    // as a large pipe holds, where the system allows it. Standard input's
    // pipe is made as large, when it is smaller: its writer runs further
    // ahead, which changes nothing of what is read, only how soon it is
    // there.
    ::fcntl(copy_[1], F_SETPIPE_SZ, kPipeSize);
    if (::fcntl(0, F_GETPIPE_SZ) < kPipeSize) ::fcntl(0, F_SETPIPE_SZ, kPipeSize);
    state_ = State::usable;
  }

  // Drops the first `count` bytes of our pipe.
  bool drop_copied(std::size_t count) {
    while (count > 0) {
      ssize_t gone = null_ < 0 ? -1 : ::splice(copy_[0], nullptr, null_, nullptr, count, 0);
      if (gone < 0 && errno == EINTR) continue;
      if (gone <= 0) {
        // Without the null device, through memory.
        char scrap[4096];
        gone = ::read(copy_[0], scrap, std::min(count, sizeof scrap));
        if (gone < 0 && errno == EINTR) continue;
        if (gone <= 0) return false;
      }
      count -= static_cast<std::size_t>(gone);
    }
    return true;
  }

  bool read_back(std::span<char> into) {
    std::size_t got = 0;
    while (got < into.size()) {
      const ssize_t part = ::read(copy_[0], into.data() + got, into.size() - got);
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) return false;
      got += static_cast<std::size_t>(part);
    }
    return true;
  }
#endif

  State state_ = State::unasked;
  int copy_[2] = {-1, -1};
  int null_ = -1;
};

class PosixPlatform final : public Platform {
 public:
  // The blocks of a regular file come from memory, when it is read ahead.
  explicit PosixPlatform(FileInput file_input) {
    if (file_input == FileInput::read_ahead && is_regular_file(Stream::input)) {
      input_ahead_.start();
    } else if (file_input == FileInput::read_ahead) {
      input_peek_.prepare();
    }
  }

  IoResult read(Stream from, std::span<char> into) override {
    if (from == Stream::input && input_ahead_.active()) return input_ahead_.read(into);
    const int fd = static_cast<int>(from);
    const ssize_t got = read_once(fd, into.data(), into.size());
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

  std::string_view input_ahead(std::size_t wanted) override { return input_ahead_.ahead(wanted); }
  void take_input_ahead(std::size_t count) override { input_ahead_.take(count); }
  void give_back_input_ahead(std::size_t count) override { input_ahead_.untake(count); }
  std::uint64_t input_delivered() const override { return input_ahead_.delivered(); }

  std::size_t peek_input(std::size_t skip, std::span<char> into) override {
    return input_peek_.look(skip, into);
  }
  std::size_t drop_input(std::size_t count) override {
    std::size_t dropped = 0;
    if (input_peek_.drop(count, dropped)) return dropped;
    return dropped + Platform::drop_input(count - dropped);
  }

  IoResult write(Stream to, std::string_view bytes) override {
    const int fd = static_cast<int>(to);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put < 0 && (errno == EINTR || would_block(fd, POLLOUT))) continue;
      if (put < 0) {
        const int error = errno;
        return {done, classify_write_error(error, ::fcntl(fd, F_GETFL) != -1)};
      }
      if (put == 0) return {done, IoFailure::disk_full};
      done += static_cast<std::size_t>(put);
    }
    return {done, IoFailure::none};
  }

  bool is_character_device(Stream stream) override {
    struct stat info {};
    return ::fstat(static_cast<int>(stream), &info) == 0 && S_ISCHR(info.st_mode);
  }

  bool is_terminal(Stream stream) override { return ::isatty(static_cast<int>(stream)) == 1; }

  bool is_regular_file(Stream stream) override {
    struct stat info {};
    return ::fstat(static_cast<int>(stream), &info) == 0 && S_ISREG(info.st_mode);
  }

  std::optional<std::string> environment(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  ChildOutcome run_interpreter(const std::string& interpreter, const std::string& command,
                               InterpreterSource source) override {
    std::string option = "-c";
    std::string end_of_options = "--";
    std::vector<char*> argv = {const_cast<char*>(interpreter.c_str()), option.data()};
    // sh takes a command beginning with "-" or "+" for its own options, unless
    // "--" ends them. A named interpreter gets the command as it always has.
    if (source == InterpreterSource::system) argv.push_back(end_of_options.data());
    argv.push_back(const_cast<char*>(command.c_str()));
    argv.push_back(nullptr);
    input_ahead_.give_back();  // the child reads on where we stopped
    pid_t child = 0;
    // A name without a directory part is looked for along PATH, never taken
    // from the current directory; argv[0] keeps the name as it was given.
    const std::optional<std::string> program = locate_interpreter(interpreter, environment("PATH"));
    if (!program) return ChildOutcome::not_found;
    const int error =
        ::posix_spawn(&child, program->c_str(), nullptr, nullptr, argv.data(), environ);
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

  void discard_typed_input() override { ::tcflush(0, TCIFLUSH); }

  [[noreturn]] void exit_process(int status) override {
    input_ahead_.give_back();
#ifdef MATRIS_LEAK_CHECK_AT_EXIT
    // _exit skips the leak check that a sanitized process makes at exit.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
  }

 private:
  ReadAhead input_ahead_{read_input_file, rewind_input_file};
  InputPeek input_peek_;
};

}  // namespace

const SystemConventions& system_conventions() {
  static const SystemConventions conventions{"\n", "",
                                             "The manual page tells the rest: man matris"};
  return conventions;
}

Platform& system_platform(FileInput file_input) {
  static PosixPlatform platform(file_input);
  return platform;
}

std::unique_ptr<Platform> make_posix_platform() {
  return std::make_unique<PosixPlatform>(FileInput::read_ahead);
}

unsigned usable_cores() {
#if defined(__linux__)
  // The processors of this process's affinity: fewer than the machine's under
  // taskset or in a container that pins it.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
#endif
  return static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace matris
