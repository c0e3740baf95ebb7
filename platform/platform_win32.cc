// The Windows flavour of the platform layer: the standard handles through
// ReadFile and WriteFile (no C runtime stream, which would translate line ends),
// the interpreter as a child started by CreateProcessA.
#include "platform/platform_win32.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/read_ahead.h"
#include "platform/thread_sync.h"

namespace matris {

IoFailure classify_write_error(unsigned long error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
      return IoFailure::access_denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return IoFailure::disk_full;
    default:
      return IoFailure::other;
  }
}

IoFailure classify_read_error(unsigned long error) {
  // A pipe whose writer has gone reads as the end of the input.
  return error == ERROR_BROKEN_PIPE ? IoFailure::end_of_input : IoFailure::other;
}

ChildOutcome classify_spawn_error(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:  // a name that no file can have
    case ERROR_BAD_PATHNAME:
    case ERROR_ACCESS_DENIED:
      return ChildOutcome::not_found;
    default:
      return ChildOutcome::failed;
  }
}

std::string_view system_interpreter_name(unsigned long version) {
  // GetVersion sets the top bit on the versions outside the NT family.
  return (version & 0x80000000UL) == 0 ? "cmd.exe" : "command.com";
}

std::string interpreter_command_line(std::string_view interpreter, std::string_view command) {
  std::string line(interpreter);
  line += " /c ";
  line += command;
  return line;
}

namespace {

constexpr std::array<std::string_view, 4> kProgramExtensions = {".com", ".exe", ".bat", ".cmd"};

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool has_extension(std::string_view name) {
  const auto last_separator = std::find_if(name.rbegin(), name.rend(), is_separator);
  return std::find(name.rbegin(), last_separator, '.') != last_separator;
}

// Quotes in a PATH entry guard its blanks; they are no part of the name.
std::string unquoted(std::string_view entry) {
  std::string dir(entry);
  std::erase(dir, '"');
  return dir;
}

}  // namespace

std::optional<std::string> find_program(std::string_view name, const FileTest& exists) {
  if (has_extension(name)) {
    std::string candidate(name);
    if (exists(candidate)) return candidate;
    return std::nullopt;
  }
  for (const std::string_view extension : kProgramExtensions) {
    std::string candidate(name);
    candidate += extension;
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_along_path(std::string_view path, std::string_view name,
                                           const FileTest& exists) {
  while (true) {
    const std::size_t semicolon = path.find(';');
    std::string candidate = unquoted(path.substr(0, semicolon));
    if (!candidate.empty()) {
      if (!is_separator(candidate.back())) candidate += '\\';
      candidate += name;
      if (std::optional<std::string> found = find_program(candidate, exists)) return found;
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(semicolon + 1);
  }
}

std::optional<std::string> locate_interpreter(std::string_view name,
                                              const std::optional<std::string>& path,
                                              const FileTest& exists) {
  if (std::any_of(name.begin(), name.end(), is_separator)) return find_program(name, exists);
  if (!path) return std::nullopt;
  return find_along_path(*path, name, exists);
}

namespace {

HANDLE standard_handle(Stream stream) {
  static constexpr std::array<DWORD, 3> kIds = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                STD_ERROR_HANDLE};
  return ::GetStdHandle(kIds[static_cast<std::size_t>(stream)]);
}

DWORD clamp_to_dword(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

bool file_exists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// One ReadFile of a standard handle: the bytes, none at the end, or a failure.
IoResult read_handle(Stream from, std::span<char> into) {
  DWORD got = 0;
  if (!::ReadFile(standard_handle(from), into.data(), clamp_to_dword(into.size()), &got, nullptr)) {
    return {0, classify_read_error(::GetLastError())};
  }
  return {got, IoFailure::none};
}

IoResult read_input_file(std::span<char> into) { return read_handle(Stream::input, into); }

// Moves the position of standard input back, for whoever reads it next: a
// child, or the command after the program.
void rewind_input_file(std::size_t bytes) {
  LARGE_INTEGER move{};
  move.QuadPart = -static_cast<LONGLONG>(bytes);
  ::SetFilePointerEx(standard_handle(Stream::input), move, nullptr, FILE_CURRENT);
}

class Win32Platform final : public Platform {
 public:
  // The blocks of a regular file come from memory, when it is read ahead.
  explicit Win32Platform(FileInput file_input) {
    if (file_input == FileInput::read_ahead && is_regular_file(Stream::input)) {
      input_ahead_.start();
    }
  }

  IoResult read(Stream from, std::span<char> into) override {
    if (from == Stream::input && input_ahead_.active()) return input_ahead_.read(into);
    const IoResult got = read_handle(from, into);
    if (got.bytes == 0) {
      return got.failure == IoFailure::none ? IoResult{0, IoFailure::end_of_input} : got;
    }
    if (from == Stream::input) input_line_open_ = into[got.bytes - 1] != '\n';
    return got;
  }

  std::string_view input_ahead(std::size_t wanted) override { return input_ahead_.ahead(wanted); }
  void take_input_ahead(std::size_t count) override { input_ahead_.take(count); }
  void give_back_input_ahead(std::size_t count) override { input_ahead_.untake(count); }
  std::uint64_t input_delivered() const override { return input_ahead_.delivered(); }

  // PeekNamedPipe copies what an anonymous or named pipe holds without
  // taking it, from its first byte: the bytes skipped are copied too, into
  // room of their own. Wine answers it with "not supported" for a pipe of
  // the host system; after any failure the flavour stops asking.
  std::size_t peek_input(std::size_t skip, std::span<char> into) override {
    if (peek_state_ == Peek::unasked) {
      peek_state_ = ::GetFileType(standard_handle(Stream::input)) == FILE_TYPE_PIPE
                        ? Peek::usable
                        : Peek::unusable;
    }
    if (peek_state_ != Peek::usable || into.empty()) return 0;
    std::span<char> room = into;
    if (skip > 0) {
      try {
        peek_room_.resize(skip + into.size());
      } catch (const std::bad_alloc&) {
        return 0;
      }
      room = peek_room_;
    }
    DWORD got = 0;
    if (!::PeekNamedPipe(standard_handle(Stream::input), room.data(), clamp_to_dword(room.size()),
                         &got, nullptr, nullptr)) {
      peek_state_ = Peek::unusable;
      return 0;
    }
    if (got <= skip) return 0;
    if (skip > 0) std::memcpy(into.data(), room.data() + skip, got - skip);
    return got - skip;
  }

  IoResult write(Stream to, std::string_view bytes) override {
    const HANDLE handle = standard_handle(to);
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      if (!::WriteFile(handle, bytes.data() + done, clamp_to_dword(bytes.size() - done), &put,
                       nullptr)) {
        return {done, classify_write_error(::GetLastError())};
      }
      if (put == 0) return {done, IoFailure::disk_full};
      done += put;
    }
    return {done, IoFailure::none};
  }

  bool is_character_device(Stream stream) override {
    return ::GetFileType(standard_handle(stream)) == FILE_TYPE_CHAR;
  }

  bool is_terminal(Stream stream) override {
    DWORD mode = 0;
    return ::GetConsoleMode(standard_handle(stream), &mode) != 0;
  }

  bool is_regular_file(Stream stream) override {
    return ::GetFileType(standard_handle(stream)) == FILE_TYPE_DISK;
  }

  std::optional<std::string> environment(std::string_view name) override {
    const std::string key(name);
    std::string value;
    DWORD needed = 1;
    while (true) {
      value.resize(needed);
      ::SetLastError(ERROR_SUCCESS);
      const DWORD got = ::GetEnvironmentVariableA(key.c_str(), value.data(), needed);
      if (got == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      // A value that fits gives its length; one that does not, the room it needs.
      if (got < needed) {
        value.resize(got);
        return value;
      }
      needed = got;
    }
  }

  // "/c" takes the rest of the line as the command, whatever it begins with,
  // so both sources run alike.
  ChildOutcome run_interpreter(const std::string& interpreter, const std::string& command,
                               InterpreterSource) override {
    input_ahead_.give_back();  // the child reads on where the program stopped
    const std::optional<std::string> program =
        locate_interpreter(interpreter, environment("PATH"), file_exists);
    if (!program) return ChildOutcome::not_found;
    std::string line = interpreter_command_line(interpreter, command);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessA(program->c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &child)) {
      return classify_spawn_error(::GetLastError());
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    // The command's status never changes how the program ends.
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return ChildOutcome::ran;
  }

  std::optional<std::string> default_interpreter() override {
    const std::optional<std::string> path = environment("PATH");
    if (!path) return std::nullopt;
    return find_along_path(*path, system_interpreter_name(::GetVersion()), file_exists);
  }

  void discard_typed_input() override {
    const HANDLE input = standard_handle(Stream::input);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode)) return;
    // A console in line mode hands out a line only once Enter has ended it, and
    // keeps what a read had no room for for the next read, whoever makes it:
    // the rest of a line already begun is there up to its LF, and reading it
    // never waits. Flushing drops only what is typed after it.
    std::array<char, 256> rest{};
    while (input_line_open_ && (mode & ENABLE_LINE_INPUT) != 0) {
      DWORD got = 0;
      if (!::ReadFile(input, rest.data(), static_cast<DWORD>(rest.size()), &got, nullptr) ||
          got == 0) {
        break;
      }
      input_line_open_ = rest[got - 1] != '\n';
    }
    ::FlushConsoleInputBuffer(input);
  }

  [[noreturn]] void exit_process(int status) override {
    input_ahead_.give_back();
    ::ExitProcess(static_cast<UINT>(status));
  }

 private:
  ReadAhead input_ahead_{read_input_file, rewind_input_file};
  bool input_line_open_ = false;  // the last read of standard input ended inside a line
  enum class Peek { unasked, usable, unusable };
  Peek peek_state_ = Peek::unasked;
  std::vector<char> peek_room_;  // for the bytes that a look skips
};

}  // namespace

const SystemConventions& system_conventions() {
  static const SystemConventions conventions{"\r\n", "/?",
                                             "The manual is matris.txt, beside matris.exe."};
  return conventions;
}

Platform& system_platform(FileInput file_input) {
  static Win32Platform platform(file_input);
  return platform;
}

std::unique_ptr<Platform> make_win32_platform() {
  return std::make_unique<Win32Platform>(FileInput::read_ahead);
}

// The system's lock and condition variable are one pointer each, null when
// they are new, so the classes keep them in a pointer of their own.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {

PSRWLOCK system_lock(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }

PCONDITION_VARIABLE system_condition(void*& state) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&state);
}

}  // namespace

void Mutex::lock() { ::AcquireSRWLockExclusive(system_lock(state_)); }

bool Mutex::try_lock() { return ::TryAcquireSRWLockExclusive(system_lock(state_)) != 0; }

void Mutex::unlock() { ::ReleaseSRWLockExclusive(system_lock(state_)); }

void ConditionVariable::wait(Mutex& mutex) {
  ::SleepConditionVariableSRW(system_condition(state_), system_lock(mutex.state_), INFINITE, 0);
}

void ConditionVariable::notify_one() { ::WakeConditionVariable(system_condition(state_)); }

void ConditionVariable::notify_all() { ::WakeAllConditionVariable(system_condition(state_)); }

unsigned usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

}  // namespace matris
