#include "platform/platform_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace matris {
namespace {

TEST(PosixErrors, WriteFailuresMapToKinds) {
  const struct {
    int error;
    bool open;
    IoFailure kind;
  } cases[] = {{EACCES, true, IoFailure::access_denied},
               {EPERM, true, IoFailure::access_denied},
               {EBADF, true, IoFailure::access_denied},  // open, but not for writing
               {EBADF, false, IoFailure::other},         // not open at all
               {ENOSPC, true, IoFailure::disk_full},
               {EDQUOT, true, IoFailure::disk_full},
               {EFBIG, true, IoFailure::disk_full},
               {EPIPE, true, IoFailure::other},
               {EIO, true, IoFailure::other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::strerror(c.error) << (c.open ? ", open" : ""));
    EXPECT_EQ(classify_write_error(c.error, c.open), c.kind);
  }
}

TEST(PosixErrors, ReadFailuresMapToKinds) {
  EXPECT_EQ(classify_read_error(EPIPE), IoFailure::end_of_input);
  EXPECT_EQ(classify_read_error(EISDIR), IoFailure::other);
  EXPECT_EQ(classify_read_error(EIO), IoFailure::other);
}

// Only a file that does not exist or may not be opened lets the pause try the
// next interpreter; one that exists but will not start ends the attempt.
TEST(PosixErrors, SpawnFailuresGoOnOnlyForAMissingOrRefusedFile) {
  const struct {
    int error;
    ChildOutcome outcome;
  } cases[] = {{ENOENT, ChildOutcome::not_found},    {ENOTDIR, ChildOutcome::not_found},
               {EACCES, ChildOutcome::not_found},    {EPERM, ChildOutcome::not_found},
               {ENOEXEC, ChildOutcome::failed},      {ELOOP, ChildOutcome::failed},
               {ENAMETOOLONG, ChildOutcome::failed}, {ETXTBSY, ChildOutcome::failed},
               {EISDIR, ChildOutcome::failed},       {ENOMEM, ChildOutcome::failed},
               {E2BIG, ChildOutcome::failed},        {EAGAIN, ChildOutcome::failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(classify_spawn_error(c.error), c.outcome);
  }
}

TEST(TerminalLine, FinalLineFeedIsPresentedAsCrLf) {
  const struct {
    std::string read;
    std::size_t room;
    std::string seen;
  } cases[] = {
      {"12\n", 132, "12\r\n"},
      {"\n", 132, "\r\n"},
      {"no end", 132, "no end"},
      {"", 132, ""},
      {std::string(130, 'a') + "\n", 132, std::string(130, 'a') + "\r\n"},
      // 131 characters and LF fill the block: the CR is kept, the LF is not.
      {std::string(131, 'a') + "\n", 132, std::string(131, 'a') + "\r"},
      {std::string(126, 'b') + "\n", 128, std::string(126, 'b') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.size());
    std::string buffer = c.read;
    buffer.resize(c.room, '#');
    const std::size_t count = present_as_console_line(buffer, c.read.size());
    EXPECT_EQ(buffer.substr(0, count), c.seen);
  }
}

// A scratch folder removed at the end of the test.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string name = (std::filesystem::temp_directory_path() / "matris-test-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string make_file(const std::string& relative, mode_t mode) const {
    std::string file = path + "/" + relative;
    std::ofstream(file) << "#!/bin/sh\n";
    ::chmod(file.c_str(), mode);
    return file;
  }
};

TEST(FindAlongPath, TakesTheFirstExecutableAndSkipsEmptyEntries) {
  ScratchDir scratch;
  ::mkdir((scratch.path + "/a").c_str(), 0755);
  ::mkdir((scratch.path + "/b").c_str(), 0755);
  ::mkdir((scratch.path + "/c").c_str(), 0755);
  ::mkdir((scratch.path + "/c/sh").c_str(), 0755);  // a folder is no interpreter
  scratch.make_file("a/sh", 0644);                  // nor is a file that may not run
  const std::string wanted = scratch.make_file("b/sh", 0755);
  const std::string a = scratch.path + "/a", b = scratch.path + "/b", c = scratch.path + "/c";
  EXPECT_EQ(find_along_path(c + ":" + a + ":" + b, "sh"), wanted);
  EXPECT_EQ(find_along_path(c + "::" + b + "/", "sh"), wanted);
  EXPECT_EQ(find_along_path(a + ":" + c, "sh"), std::nullopt);
  EXPECT_EQ(find_along_path("", "sh"), std::nullopt);
}

TEST(FindAlongPath, NeverLooksInTheCurrentDirectoryUnlessNamed) {
  ScratchDir scratch;
  scratch.make_file("sh", 0755);
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(scratch.path.c_str()), 0);
  EXPECT_EQ(find_along_path(":", "sh"), std::nullopt);
  EXPECT_EQ(find_along_path("::", "sh"), std::nullopt);
  EXPECT_EQ(find_along_path(".", "sh"), "./sh");
  ASSERT_EQ(::chdir(saved), 0);
}

TEST(LocateInterpreter, ANameWithoutADirectoryIsLookedForAlongPathOnly) {
  ScratchDir scratch;
  ::mkdir((scratch.path + "/bin").c_str(), 0755);
  const std::string found = scratch.make_file("bin/sh", 0755);
  scratch.make_file("sh", 0755);  // planted in the current directory
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(scratch.path.c_str()), 0);
  EXPECT_EQ(locate_interpreter("sh", scratch.path + "/bin"), found);
  EXPECT_EQ(locate_interpreter("sh", "/nowhere"), std::nullopt);
  EXPECT_EQ(locate_interpreter("sh", std::nullopt), std::nullopt);
  // A directory part, even a relative one, is used as it stands.
  EXPECT_EQ(locate_interpreter("./sh", std::nullopt), "./sh");
  EXPECT_EQ(locate_interpreter("/no/such/sh", scratch.path + "/bin"), "/no/such/sh");
  ASSERT_EQ(::chdir(saved), 0);
}

// The real outcomes behind the table above: an interpreter that is missing or
// refused, and three that exist, or seem to, but will not start.
TEST(PosixPlatform, OnlyAMissingOrRefusedInterpreterIsNotFound) {
  ScratchDir scratch;
  const std::string not_a_program = scratch.path + "/not_a_program";
  std::ofstream(not_a_program) << "neither a #! line nor a program\n";
  ::chmod(not_a_program.c_str(), 0755);
  const std::string loop = scratch.path + "/loop";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const struct {
    std::string interpreter;
    ChildOutcome outcome;
  } cases[] = {{scratch.path + "/missing", ChildOutcome::not_found},
               {scratch.make_file("refused", 0644), ChildOutcome::not_found},
               {not_a_program, ChildOutcome::failed},                                // ENOEXEC
               {loop, ChildOutcome::failed},                                         // ELOOP
               {scratch.path + "/" + std::string(300, 'x'), ChildOutcome::failed}};  // ENAMETOOLONG
  const std::unique_ptr<Platform> platform = make_posix_platform();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interpreter);
    EXPECT_EQ(platform->run_interpreter(c.interpreter, "exit 0", InterpreterSource::named),
              c.outcome);
  }
}

// Puts `fd` in place of a standard stream for the length of a test.
struct StreamSwap {
  int target, saved;
  StreamSwap(int fd, int stream) : target(stream), saved(::dup(stream)) {
    ::dup2(fd, stream);
    ::close(fd);
  }
  ~StreamSwap() {
    ::dup2(saved, target);
    ::close(saved);
  }
};

TEST(PosixPlatform, RealDevicesAndPipesGiveTheKindsTheLayerTellsApart) {
  Platform& platform = system_platform();
  {
    StreamSwap swap(::open("/dev/full", O_WRONLY), 1);
    EXPECT_TRUE(platform.is_character_device(Stream::output));
    EXPECT_FALSE(platform.is_terminal(Stream::output));
    EXPECT_EQ(platform.write(Stream::output, "x").failure, IoFailure::disk_full);
  }
  {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(::grantpt(controller), 0);
    ASSERT_EQ(::unlockpt(controller), 0);
    StreamSwap swap(::open(::ptsname(controller), O_RDWR | O_NOCTTY), 1);
    EXPECT_TRUE(platform.is_character_device(Stream::output));
    EXPECT_TRUE(platform.is_terminal(Stream::output));
    ::close(controller);
  }
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    StreamSwap swap(ends[1], 1);
    EXPECT_FALSE(platform.is_character_device(Stream::output));
    EXPECT_FALSE(platform.is_terminal(Stream::output));
    EXPECT_EQ(platform.write(Stream::output, "x").failure, IoFailure::other);
    std::signal(SIGPIPE, previous);
  }
  char buffer[132];
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "7\n", 2), 2);
    ::close(ends[1]);
    StreamSwap swap(ends[0], 0);
    const IoResult first = platform.read(Stream::input, buffer);
    EXPECT_EQ(first.bytes, 2u);  // a pipe's LF stays as it is
    EXPECT_EQ(std::string(buffer, 2), "7\n");
    EXPECT_EQ(platform.read(Stream::input, buffer).failure, IoFailure::end_of_input);
  }
  {
    StreamSwap swap(::open("/", O_RDONLY | O_DIRECTORY), 0);
    EXPECT_EQ(platform.read(Stream::input, buffer).failure, IoFailure::other);
  }
  {
    StreamSwap swap(::open("/dev/null", O_RDONLY), 0);
    EXPECT_TRUE(platform.is_character_device(Stream::input));
    EXPECT_EQ(platform.read(Stream::input, buffer).failure, IoFailure::end_of_input);
  }
}

void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A pipe end in non-blocking mode as a standard stream, with a thread at the
// other end that starts late and takes its time.
TEST(PosixPlatform, NonBlockingStandardStreamsAreWaitedFor) {
  Platform& platform = system_platform();
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    set_non_blocking(ends[1]);
    const std::string bytes(1 << 20, 'x');  // many times what the pipe holds
    std::string received;
    std::thread reader([&] {
      char piece[4096];
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ssize_t got;
      while ((got = ::read(ends[0], piece, sizeof piece)) > 0) {
        received.append(piece, static_cast<std::size_t>(got));
      }
    });
    IoResult result;
    {
      StreamSwap swap(ends[1], 1);
      result = platform.write(Stream::output, bytes);
    }  // the write end closes: the reader sees the end
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(result.failure, IoFailure::none);
    EXPECT_EQ(result.bytes, bytes.size());
    EXPECT_EQ(received.size(), bytes.size());
  }
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    set_non_blocking(ends[0]);
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(::write(ends[1], "7\n", 2), 2);
      ::close(ends[1]);
    });
    char buffer[132];
    StreamSwap swap(ends[0], 0);
    const IoResult first = platform.read(Stream::input, buffer);
    writer.join();
    EXPECT_EQ(first.failure, IoFailure::none);
    EXPECT_EQ(std::string(buffer, first.bytes), "7\n");
    EXPECT_EQ(platform.read(Stream::input, buffer).failure, IoFailure::end_of_input);
  }
}

TEST(PosixPlatform, AnOutputOpenOnlyForReadingIsDeniedAndAClosedOneIgnored) {
  Platform& platform = system_platform();
  {
    StreamSwap swap(::open("/dev/null", O_RDONLY), 1);
    EXPECT_EQ(platform.write(Stream::output, "x").failure, IoFailure::access_denied);
  }
  {
    StreamSwap swap(::open("/dev/null", O_RDONLY), 1);
    ::close(1);
    EXPECT_EQ(platform.write(Stream::output, "x").failure, IoFailure::other);
  }
}

// Reads ahead from a file as standard input, in a child of the test so that
// the process's platform keeps its own standard input: the blocks are the
// file's bytes in order, a command run in between reads on right after the
// last byte delivered, and at exit the file's offset is there too.
// The system's shell takes a command that begins with "-" as the command, not
// as options of its own; a named interpreter gets it as it always has, and sh
// reads it as options.
TEST(PosixPlatform, TheSystemShellTakesADashCommandAsTheCommand) {
  ScratchDir scratch;
  ::mkdir((scratch.path + "/-d").c_str(), 0755);
  // A program, not a script: the kernel would hand a script's name, "-d/...",
  // to its own #! shell, which would read it as options in turn.
  const char* const touch =
      std::filesystem::exists("/usr/bin/touch") ? "/usr/bin/touch" : "/bin/touch";
  ASSERT_EQ(::symlink(touch, (scratch.path + "/-d/touch").c_str()), 0);
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(scratch.path.c_str()), 0);
  const std::unique_ptr<Platform> platform = make_posix_platform();
  EXPECT_EQ(platform->run_interpreter("/bin/sh", "-d/touch system", InterpreterSource::system),
            ChildOutcome::ran);
  {
    StreamSwap quiet(::open("/dev/null", O_WRONLY), 2);  // sh's complaint about "-d"
    EXPECT_EQ(platform->run_interpreter("/bin/sh", "-d/touch named", InterpreterSource::named),
              ChildOutcome::ran);
  }
  EXPECT_TRUE(std::filesystem::exists("system"));
  EXPECT_FALSE(std::filesystem::exists("named"));
  ASSERT_EQ(::chdir(saved), 0);
}

TEST(PosixPlatform, ReadAheadFromAFileLeavesStandardInputWhereTheReadsStopped) {
  constexpr std::size_t kBlock = 132;
  ScratchDir scratch;
  std::string text;
  for (int line = 0; line < 20000; ++line) text += "line " + std::to_string(line) + "\n";
  const std::string input = scratch.path + "/input", copied = scratch.path + "/copied";
  std::ofstream(input) << text;
  const int fd = ::open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(fd, 0);  // shares the offset with the test's descriptor
    const std::unique_ptr<Platform> made = make_posix_platform();  // reads the file ahead
    Platform& platform = *made;
    std::string delivered;
    char block[kBlock];
    auto read_blocks = [&](std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        const IoResult result = platform.read(Stream::input, block);
        delivered.append(block, result.bytes);
      }
    };
    read_blocks(3);
    platform.run_interpreter("/bin/sh", "dd bs=1 count=10 2>/dev/null >" + copied + ".dd",
                             InterpreterSource::named);
    read_blocks(600);  // past the first piece read ahead
    std::ofstream(copied) << delivered;
    platform.exit_process(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  const auto contents = [](const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(contents(copied + ".dd"), text.substr(3 * kBlock, 10));
  const std::size_t after_dd = 3 * kBlock + 10;
  EXPECT_EQ(contents(copied), text.substr(0, 3 * kBlock) + text.substr(after_dd, 600 * kBlock));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(after_dd + 600 * kBlock));
  ::close(fd);
}

// What a step that takes many lines at once sees of a file read ahead: the
// bytes the next reads deliver, read on into memory when fewer are left than
// asked for, and taken without a copy, or given back; the reads and the
// offset at exit go on after what was taken.
TEST(PosixPlatform, ReadAheadShowsWhatTheReadsWillDeliverAndTakesFromIt) {
  constexpr std::size_t kBlock = 132;
  ScratchDir scratch;
  std::string text;
  for (int line = 0; line < 20000; ++line) text += std::to_string(line * 7919) + "\n";
  const std::string input = scratch.path + "/input";
  std::ofstream(input) << text;
  const int fd = ::open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::size_t whole_view = std::size_t{64} * 1024;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(fd, 0);
    const std::unique_ptr<Platform> made = make_posix_platform();
    Platform& platform = *made;
    char block[kBlock];
    const auto read_block = [&] {
      const IoResult result = platform.read(Stream::input, block);
      return std::string(block, result.bytes);
    };
    int failed = 0;  // the first check that failed, for the exit status
    const auto check = [&](int number, bool holds) {
      if (!holds && failed == 0) failed = number;
    };
    check(1, read_block() == text.substr(0, kBlock));
    const std::string_view first = platform.input_ahead(1000);
    check(2, first.size() >= 1000 && first == std::string_view(text).substr(kBlock, first.size()));
    platform.take_input_ahead(500);
    check(3, read_block() == text.substr(kBlock + 500, kBlock));
    std::size_t at = 2 * kBlock + 500;
    // Asking for a whole view reads the file on behind what was left.
    const std::string_view whole = platform.input_ahead(whole_view);
    check(4,
          whole.size() == whole_view && whole == std::string_view(text).substr(at, whole.size()));
    platform.take_input_ahead(whole.size());
    at += whole.size();
    check(5, read_block() == text.substr(at, kBlock));
    at += kBlock;
    // Bytes given back are delivered again: from memory while it holds
    // them, and from the file when they go back further.
    platform.give_back_input_ahead(100);
    check(6, read_block() == text.substr(at - 100, kBlock));
    at += kBlock - 100;
    platform.give_back_input_ahead(at - 1000);
    check(7, read_block() == text.substr(1000, kBlock));
    platform.exit_process(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(1000 + kBlock));
  ::close(fd);
}

// A look into a pipe shows what the next reads deliver, as much as is there
// and fits, and takes nothing; it never waits, neither on an empty pipe nor
// on one whose writer has gone, and sees nothing of a file or a socket.
TEST(PosixPlatform, ALookIntoAPipeShowsWhatTheReadsWillDeliverAndTakesNothing) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int writer = ends[1];
  StreamSwap swap(ends[0], 0);
  const std::unique_ptr<Platform> platform = make_posix_platform();
  std::string big(60000, 'x');
  for (std::size_t k = 131; k < big.size(); k += 132) big[k] = '\n';
  ASSERT_EQ(::write(writer, big.data(), big.size()), static_cast<ssize_t>(big.size()));
  std::string seen(70000, '\0');
  EXPECT_EQ(platform->peek_input(0, seen), big.size());
  EXPECT_EQ(seen.substr(0, big.size()), big);
  char small[5];
  EXPECT_EQ(platform->peek_input(0, small), 5u);  // as much as fits
  std::string read(big.size() - 3, '\0');
  std::size_t got = 0;
  while (got < read.size()) {
    got += platform->read(Stream::input, std::span<char>(read).subspan(got)).bytes;
  }
  EXPECT_EQ(read, big.substr(0, read.size()));
  ASSERT_EQ(::write(writer, "12\n", 3), 3);
  EXPECT_EQ(platform->peek_input(0, seen), 6u);
  EXPECT_EQ(seen.substr(0, 6), big.substr(big.size() - 3) + "12\n");
  char block[132];
  EXPECT_EQ(platform->read(Stream::input, block).bytes, 6u);
  EXPECT_EQ(platform->peek_input(0, seen), 0u);  // empty, and not waited for
  ::close(writer);
  EXPECT_EQ(platform->peek_input(0, seen), 0u);  // ended
  EXPECT_EQ(platform->read(Stream::input, block).failure, IoFailure::end_of_input);
  {
    ScratchDir scratch;
    std::ofstream(scratch.path + "/file") << "7\n";
    StreamSwap file(::open((scratch.path + "/file").c_str(), O_RDONLY), 0);
    EXPECT_EQ(make_posix_platform()->peek_input(0, seen), 0u);
  }
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::write(pair[1], "7\n", 2), 2);
  StreamSwap socket(pair[0], 0);
  const std::unique_ptr<Platform> over_socket = make_posix_platform();
  EXPECT_EQ(over_socket->peek_input(0, seen), 0u);
  EXPECT_EQ(over_socket->read(Stream::input, block).bytes, 2u);
  ::close(pair[1]);
}

}  // namespace
}  // namespace matris
