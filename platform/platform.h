// The one door to the operating system: the standard handles, the environment,
// the command interpreter and process exit. Everything above this layer reaches
// the system only through a Platform. The console layer calls a Platform on
// its own thread; while a step runs on several threads (console/steps/), the
// calls it makes say which thread may make them.
#ifndef MATRIS_PLATFORM_PLATFORM_H_
#define MATRIS_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace matris {

enum class Stream { input = 0, output = 1, error = 2 };

// What went wrong with a read or a write, in the kinds the console layer tells apart.
enum class IoFailure { none, end_of_input, access_denied, disk_full, other };

struct IoResult {
  std::size_t bytes = 0;
  IoFailure failure = IoFailure::none;
};

// How an attempt to run the command interpreter ended.
enum class ChildOutcome {
  ran,        // the child was started and waited for; its status is ignored
  not_found,  // the interpreter's file does not exist, or access to it is denied
  failed,     // any other failure to start it
};

// Where the interpreter of a run_interpreter call comes from.
enum class InterpreterSource {
  named,   // named by the user (COMSPEC): it gets its command option and the command
  system,  // the one default_interpreter found, whose own options the flavour knows
};

class Platform {
 public:
  virtual ~Platform() = default;

  // One read of at most into.size() bytes. A read that delivers nothing reports
  // end_of_input; a failure reports other. Interrupted reads are retried, and
  // a stream in non-blocking mode is waited for until it has bytes or ends.
  // When the stream is a terminal, a line that ends in LF is delivered ending in
  // CR LF instead, keeping at most into.size() bytes. A flavour may serve the
  // reads of standard input that is a regular file from larger reads of its
  // own: what a read delivers is the same, and before a child process starts
  // and at exit the file's offset is put back to the end of what was delivered.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual IoResult read(Stream from, std::span<char> into) = 0;

  // When the flavour reads standard input ahead from a regular file: the bytes
  // that its next reads of it will deliver, as many as it holds in memory,
  // having read the file on first when fewer than `wanted` were left (at most
  // 64 KiB in all); fewer only when the file ends. Empty when it reads
  // nothing ahead. Looking delivers nothing; the view lasts until the next
  // call of the platform that reads or delivers input.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual std::string_view input_ahead(std::size_t wanted) {
    static_cast<void>(wanted);
    return {};
  }

  // Delivers the first `count` bytes that input_ahead showed, as reads of
  // them would have: the next read goes on after them.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual void take_input_ahead(std::size_t count) { static_cast<void>(count); }

  // Gives back the last `count` bytes delivered from the file, at most all
  // that take_input_ahead and the reads delivered: the next read delivers
  // them again, and whoever reads the file next reads on from before them.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual void give_back_input_ahead(std::size_t count) { static_cast<void>(count); }

  // When the flavour reads standard input ahead from a regular file: how
  // many bytes of it the reads and take_input_ahead have delivered, less
  // what was given back; 0 when it reads nothing ahead.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual std::uint64_t input_delivered() const { return 0; }

  // When standard input is a pipe that the flavour can look into: copies to
  // `into` the bytes that its next reads will deliver from the one `skip`
  // bytes on (those before were looked at already), as many as are there now
  // and fit, without taking any; never waits. 0 when no more are there or
  // the input has ended, and always when standard input is no pipe or
  // cannot be looked into (a socket, say, or a pipe that an emulator does
  // not let a program look into). The reads deliver the bytes shown as long
  // as no other process reads the same pipe meanwhile.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual std::size_t peek_input(std::size_t skip, std::span<char> into) {
    static_cast<void>(skip);
    static_cast<void>(into);
    return 0;
  }

  // Takes the next `count` bytes of standard input, which peek_input showed,
  // as reads of them would, without delivering them; returns how many (fewer
  // only when another process read the same pipe meanwhile). Never waits
  // for bytes that are not there.
  // Threads: the layer's thread alone, also while a step's writer writes.
  virtual std::size_t drop_input(std::size_t count) {
    char scrap[4096];
    std::size_t dropped = 0;
    while (dropped < count) {
      const std::size_t part = count - dropped < sizeof scrap ? count - dropped : sizeof scrap;
      const IoResult got = read(Stream::input, std::span<char>(scrap, part));
      if (got.bytes == 0) break;
      dropped += got.bytes;
    }
    return dropped;
  }

  // Writes all the bytes, retrying after partial writes and interruptions, and
  // waiting for a stream in non-blocking mode to take more.
  // On a shortfall, bytes is what was written and failure says why; a write
  // that takes nothing without a system error reports disk_full.
  // Threads: the layer's thread, or a step's writer while the layer's thread
  // writes nothing (it may read input meanwhile): one thread at a time.
  virtual IoResult write(Stream to, std::string_view bytes) = 0;

  // Told of each piece of standard output (a record's characters, a line end,
  // the pause's message) that the console layer gathers instead of writing it
  // at once: what a console would have got in one write. The bytes still reach
  // write() later, with their neighbours. A platform may ignore it.
  // Threads: as write, by the thread that writes those bytes.
  virtual void note_gathered(std::string_view piece) { static_cast<void>(piece); }
  // True when note_gathered is more than a no-op, so that a caller that lays
  // out many pieces at once tells of each only then. Threads: as write.
  virtual bool watches_gathered() const { return false; }

  // True when the stream is a character device: a console, a terminal, or a
  // device such as the null device.
  virtual bool is_character_device(Stream stream) = 0;

  // True when the stream is a terminal or a console, where a person watches
  // each write; false for every other device, such as the null device.
  virtual bool is_terminal(Stream stream) = 0;

  // True when the stream is a regular file, whose reads never wait for a
  // writer (unlike a pipe, a socket or a terminal).
  virtual bool is_regular_file(Stream stream) = 0;

  virtual std::optional<std::string> environment(std::string_view name) = 0;

  // Runs `interpreter` with the command option and `command` as a child that
  // inherits the standard handles, environment and directory, and waits for it.
  // An interpreter named without a directory part is looked for along PATH
  // only, never in the current directory; not_found when it is nowhere. The
  // system's own interpreter takes `command` as the command whatever it
  // begins with: the POSIX shell gets it after "--", so that "-x" is no option.
  virtual ChildOutcome run_interpreter(const std::string& interpreter, const std::string& command,
                                       InterpreterSource source) = 0;

  // The system's own interpreter, looked for along PATH only; nothing when it
  // is found nowhere.
  virtual std::optional<std::string> default_interpreter() = 0;

  // Drops what has been typed at the terminal (the console) on standard input
  // and not read yet, the rest of a line that the last read took only part of
  // among it, so that no program reads it after us; never waits.
  virtual void discard_typed_input() = 0;

  // A block of `bytes` from the heap, to be given back with std::free, or
  // nullptr when the heap refuses it. Never throws: it is what the console
  // layer takes its own storage with at start-up, when memory may be too short
  // for the runtime to throw at all.
  virtual char* take_block(std::size_t bytes) { return static_cast<char*>(std::malloc(bytes)); }

  // Ends the process at once with the status; nothing more runs.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

// How a flavour reads standard input when it is a regular file: ahead, in
// large pieces served from memory (the program as shipped), or as asked,
// one read of the file for each read (a build of the byte-wise rules alone,
// so that it reads a file as it reads a pipe).
enum class FileInput { read_ahead, as_asked };

// The platform of the running process; each flavour file defines it. The
// first call makes it, and its `file_input` holds from then on.
Platform& system_platform(FileInput file_input = FileInput::read_ahead);

// The system's habits that the program's own texts (its usage and version)
// follow, unlike the dialogue, whose bytes are the same everywhere.
struct SystemConventions {
  std::string_view line_end;      // "\n", or "\r\n" on Windows
  std::string_view help_synonym;  // an option that asks for help beside --help, or empty
  std::string_view manual;        // where the manual page is to be read
};

// The conventions of the running system; each flavour file defines them.
const SystemConventions& system_conventions();

// The number of processors that this process may run on, at least 1; the
// products and the steps share their work among them. Threads: any.
unsigned usable_cores();

}  // namespace matris

#endif  // MATRIS_PLATFORM_PLATFORM_H_
