/*
 * Checks the Windows flavour in two layers. The error, interpreter and naming tests call pure
 * functions with error numbers, version numbers and a pretend file system, so they touch no real
 * file or handle. The platform tests swap one of the process's standard handles for a pipe, a file
 * or the null device, act through Platform and look at what arrived. Those handles belong to the
 * whole process, so a test that swaps one puts the saved handle back at its end. Where a test
 * makes its own platform, it swaps the handle first.
 */
#include "platform/platform_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace matris {
namespace {

TEST(Win32Errors, WriteFailuresMapToKinds) {
  const struct {
    unsigned long error;
    IoFailure kind;
  } cases[] = {
      {ERROR_ACCESS_DENIED, IoFailure::access_denied},
      {ERROR_LOCK_VIOLATION, IoFailure::access_denied},
      {ERROR_DISK_FULL, IoFailure::disk_full},
      {ERROR_HANDLE_DISK_FULL, IoFailure::disk_full},
      {ERROR_NO_DATA, IoFailure::other},  // the reader of a pipe has gone
      {ERROR_PIPE_NOT_CONNECTED, IoFailure::other},
      {ERROR_INVALID_HANDLE, IoFailure::other},
      {ERROR_BROKEN_PIPE, IoFailure::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(classify_write_error(c.error), c.kind);
  }
}

// Reading a pipe whose write end is closed fails with ERROR_BROKEN_PIPE, so for piped input that
// error is the normal end and not a fault.
TEST(Win32Errors, OnlyABrokenPipeEndsTheInput) {
  EXPECT_EQ(classify_read_error(ERROR_BROKEN_PIPE), IoFailure::end_of_input);
  for (const unsigned long error :
       {ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED, ERROR_NO_DATA, ERROR_OPERATION_ABORTED}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(classify_read_error(error), IoFailure::other);
  }
}

TEST(Win32Errors, MissingOrRefusedInterpreterIsNotFound) {
  const struct {
    unsigned long error;
    ChildOutcome outcome;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ChildOutcome::not_found},
      {ERROR_PATH_NOT_FOUND, ChildOutcome::not_found},
      {ERROR_ACCESS_DENIED, ChildOutcome::not_found},
      {ERROR_INVALID_NAME, ChildOutcome::not_found},  // no file can have the name
      {ERROR_BAD_PATHNAME, ChildOutcome::not_found},
      // A file that exists but will not start gives up, as on POSIX.
      {ERROR_BAD_EXE_FORMAT, ChildOutcome::failed},
      {ERROR_EXE_MACHINE_TYPE_MISMATCH, ChildOutcome::failed},
      {ERROR_FILENAME_EXCED_RANGE, ChildOutcome::failed},
      {ERROR_NOT_ENOUGH_MEMORY, ChildOutcome::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(classify_spawn_error(c.error), c.outcome);
  }
}

// The low byte is the major version, the next byte the minor one, and the top bit is set off the
// NT family. 0x0A280105 gives 5 and 1 with the top bit clear; 0xC0000A04 gives 4 and 0x0A, which
// is 10, with it set.
TEST(Win32Interpreter, NameFollowsTheSystemFamily) {
  EXPECT_EQ(system_interpreter_name(0x0A280105UL), "cmd.exe");      // NT 5.1
  EXPECT_EQ(system_interpreter_name(0x00000006UL), "cmd.exe");      // NT 6.0
  EXPECT_EQ(system_interpreter_name(0xC0000A04UL), "command.com");  // 4.10, not NT
}

TEST(Win32Interpreter, CommandLineJoinsWithSingleBlanks) {
  EXPECT_EQ(interpreter_command_line("C:\\windows\\system32\\cmd.exe", "dir"),
            "C:\\windows\\system32\\cmd.exe /c dir");
  // The command's own leading blank stays.
  EXPECT_EQ(interpreter_command_line("cmd", " x"), "cmd /c  x");
}

// A file system of a few names that records every name it is asked about.
struct Files {
  std::set<std::string> present;
  std::vector<std::string> asked;
  // The function returned keeps a pointer to this object, so the object must outlive it and must
  // not move. Names asked about pile up in `asked` across calls.
  FileTest test() {
    return [this](const std::string& path) {
      asked.push_back(path);
      return present.count(path) != 0;
    };
  }
};

TEST(Win32Naming, NameWithoutExtensionTriesFourInOrder) {
  Files files;
  // With no file present each candidate fails in turn, so `asked` ends up holding the whole order.
  EXPECT_EQ(find_program("cmd", files.test()), std::nullopt);
  EXPECT_EQ(files.asked, (std::vector<std::string>{"cmd.com", "cmd.exe", "cmd.bat", "cmd.cmd"}));
}

// The order of the extensions decides, not the order of the files: with cmd.cmd and cmd.com both
// present, ".com" wins because it is tried first. The dot in "tools.d" belongs to a directory and
// does not count as an extension of "sh".
TEST(Win32Naming, FirstExistingCandidateWins) {
  const struct {
    std::string name;
    std::set<std::string> present;
    std::optional<std::string> found;
  } cases[] = {
      {"cmd", {"cmd.exe", "cmd.bat"}, "cmd.exe"},
      {"cmd", {"cmd.cmd", "cmd.com"}, "cmd.com"},
      {"cmd", {"cmd.cmd"}, "cmd.cmd"},
      {"cmd", {"cmd"}, std::nullopt},  // the bare name is never tried
      {"cmd.exe", {"cmd.exe"}, "cmd.exe"},
      {"cmd.exe", {"cmd.exe.com"}, std::nullopt},  // an extension is taken as it is
      {"C:\\tools.d\\sh", {"C:\\tools.d\\sh.bat"}, "C:\\tools.d\\sh.bat"},
      {"tools.d/sh", {"tools.d/sh.exe"}, "tools.d/sh.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files files{c.present, {}};
    EXPECT_EQ(find_program(c.name, files.test()), c.found);
  }
}

TEST(Win32Naming, PathSearchSkipsEmptyEntriesAndQuotes) {
  Files files;
  // The value splits into six entries, of which the first, third and last are empty and dropped.
  // The quotes around "C:\b c" go, and a backslash is added only where the entry does not end in
  // one.
  EXPECT_EQ(find_along_path(";C:\\a;;\"C:\\b c\"\\;C:\\d\\;", "cmd.exe", files.test()),
            std::nullopt);
  EXPECT_EQ(files.asked,
            (std::vector<std::string>{"C:\\a\\cmd.exe", "C:\\b c\\cmd.exe", "C:\\d\\cmd.exe"}));
}

TEST(Win32Naming, PathSearchStopsAtTheFirstDirectoryThatHasIt) {
  Files files{{"C:\\b\\command.com", "C:\\c\\command.com"}, {}};
  EXPECT_EQ(find_along_path("C:\\a;C:\\b;C:\\c", "command.com", files.test()),
            "C:\\b\\command.com");
  // The name has an extension, so each directory costs one question: C:\a fails, C:\b answers, and
  // C:\c is not asked about.
  EXPECT_EQ(files.asked.size(), 2u);

  Files bare{{"D:\\bin\\cmd.bat"}, {}};
  EXPECT_EQ(find_along_path("D:\\bin", "cmd", bare.test()), "D:\\bin\\cmd.bat");
  EXPECT_EQ(find_along_path("", "cmd", bare.test()), std::nullopt);
}

TEST(Win32Naming, AnInterpreterWithoutADirectoryIsLookedForAlongPathOnly) {
  const struct {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> found;
  } cases[] = {
      {"sh", "C:\\bin", "C:\\bin\\sh.exe"},
      {"sh", "C:\\none", std::nullopt},  // the sh.exe of the current directory stays unrun
      {"sh", std::nullopt, std::nullopt},
      {".\\sh", std::nullopt, ".\\sh.exe"},  // a directory part is used as it stands
      {"C:sh", std::nullopt, std::nullopt},
      {"C:\\bin\\sh", std::nullopt, "C:\\bin\\sh.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same three files stand in every case. "C:sh" has a directory part because of its colon,
    // so the name is completed as it stands, and no file called C:sh with an extension is present.
    Files files{{"sh.exe", ".\\sh.exe", "C:\\bin\\sh.exe"}, {}};
    EXPECT_EQ(locate_interpreter(c.name, c.path, files.test()), c.found);
  }
}

// The real platform, with one standard handle swapped for a pipe end.
struct SwappedHandle {
  DWORD id;
  // Borrowed, not owned: it is put back at the end but not closed here.
  HANDLE saved;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;

  explicit SwappedHandle(DWORD which) : id(which), saved(::GetStdHandle(which)) {
    // TRUE makes both ends inheritable, without which a child process could not write into the
    // pipe.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // Size 0 asks for the system's default buffer. The tests drain the pipe only after writing, so
    // what they send must fit into it, or the write would wait for good.
    EXPECT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    ::SetStdHandle(id, id == STD_INPUT_HANDLE ? read_end : write_end);
  }
  // The saved handle goes back first, so that the standard handle does not name an end that has
  // just been closed.
  ~SwappedHandle() {
    ::SetStdHandle(id, saved);
    close(read_end);
    close(write_end);
  }
  // Clearing the handle makes a second call harmless: tests close an end early, and the destructor
  // then finds null.
  static void close(HANDLE& handle) {
    if (handle != nullptr) ::CloseHandle(handle);
    handle = nullptr;
  }
  std::string drain() {
    // The loop ends only when no write end is open any more; with this one still open the last
    // ReadFile would wait forever. Write everything before draining.
    close(write_end);
    std::string got;
    char buffer[256];
    DWORD n = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
    return got;
  }
};

TEST(Win32Platform, WritesBytesUnchangedAndIgnoresAGoneReader) {
  Platform& platform = system_platform();
  SwappedHandle out(STD_OUTPUT_HANDLE);
  EXPECT_FALSE(platform.is_character_device(Stream::output));
  const IoResult put = platform.write(Stream::output, "a\nb\r\n\x1a");
  EXPECT_EQ(put.failure, IoFailure::none);
  // The six bytes are a, LF, b, CR, LF and 0x1a: the lone line feed gains no carriage return, and
  // 0x1a passes as plain data.
  EXPECT_EQ(put.bytes, 6u);
  EXPECT_EQ(out.drain(), "a\nb\r\n\x1a");

  // Destroyed before `out`, so the handles are put back in reverse order and the original one
  // comes last.
  SwappedHandle gone(STD_OUTPUT_HANDLE);
  SwappedHandle::close(gone.read_end);
  EXPECT_EQ(platform.write(Stream::output, "x").failure, IoFailure::other);
}

TEST(Win32Platform, PipeWhoseWriterHasGoneEndsTheInput) {
  Platform& platform = system_platform();
  SwappedHandle in(STD_INPUT_HANDLE);
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(in.write_end, "12\r\n", 4, &n, nullptr));
  SwappedHandle::close(in.write_end);
  char buffer[132];
  // The buffer takes 132 bytes but the pipe holds 4: the read returns those without waiting for
  // more. Bytes written before the writer closed are still delivered, and only the read after them
  // reports the end.
  const IoResult first = platform.read(Stream::input, buffer);
  EXPECT_EQ(first.failure, IoFailure::none);
  EXPECT_EQ(std::string(buffer, first.bytes), "12\r\n");
  EXPECT_EQ(platform.read(Stream::input, buffer).failure, IoFailure::end_of_input);
}

// A look into a pipe shows what the next reads deliver and takes nothing;
// it never waits on an empty pipe.
TEST(Win32Platform, ALookIntoAPipeShowsWhatTheReadsWillDeliverAndTakesNothing) {
  SwappedHandle in(STD_INPUT_HANDLE);
  // Made after the swap, since it takes the standard handles as they are at this moment; destroyed
  // before `in`, while the pipe is still open.
  const std::unique_ptr<Platform> platform = make_win32_platform();
  char seen[64];
  EXPECT_EQ(platform->peek_input(0, seen), 0u);  // empty, and not waited for
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(in.write_end, "12\n345\n6", 8, &n, nullptr));
  EXPECT_EQ(platform->peek_input(0, seen), 8u);
  EXPECT_EQ(std::string(seen, 8), "12\n345\n6");
  EXPECT_EQ(platform->peek_input(0, std::span<char>(seen, 2)), 2u);  // as much as fits
  // Three of the eight bytes are taken, "12" and its line feed, so the next look must show the
  // other five.
  char block[3];
  EXPECT_EQ(platform->read(Stream::input, block).bytes, 3u);
  EXPECT_EQ(platform->peek_input(0, seen), 5u);
  EXPECT_EQ(std::string(seen, 5), "345\n6");
}

TEST(Win32Platform, NullDeviceIsACharacterDeviceButNoConsole) {
  const HANDLE null_device =
      ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
  const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, null_device);
  // The system reports NUL as a character device just as it does a console, so this answer alone
  // cannot tell them apart. These are EXPECTs because an ASSERT would return before the handle is
  // put back.
  EXPECT_TRUE(system_platform().is_character_device(Stream::error));
  EXPECT_FALSE(system_platform().is_terminal(Stream::error));
  ::SetStdHandle(STD_ERROR_HANDLE, saved);
  ::CloseHandle(null_device);
}

TEST(Win32Platform, EnvironmentValuesOfAnyLength) {
  Platform& platform = system_platform();
  // Long enough that a value cut to a small fixed buffer would show.
  const std::string long_value(1000, 'v');
  ASSERT_TRUE(::SetEnvironmentVariableA("MATRIS_TEST_VALUE", long_value.c_str()));
  EXPECT_EQ(platform.environment("MATRIS_TEST_VALUE"), long_value);
  // A null value removes the variable, which must then read as absent and not as an empty string.
  ASSERT_TRUE(::SetEnvironmentVariableA("MATRIS_TEST_VALUE", nullptr));
  EXPECT_EQ(platform.environment("MATRIS_TEST_VALUE"), std::nullopt);
}

TEST(Win32Platform, InterpreterRunsWithTheStandardHandlesInherited) {
  Platform& platform = system_platform();
  const std::optional<std::string> interpreter = platform.default_interpreter();
  ASSERT_TRUE(interpreter.has_value());
  // Eight characters take in the backslash, so this also checks that the name comes with its
  // directory.
  EXPECT_EQ(interpreter->substr(interpreter->size() - 8), "\\cmd.exe");

  SwappedHandle out(STD_OUTPUT_HANDLE);
  EXPECT_EQ(platform.run_interpreter(*interpreter, "echo child", InterpreterSource::system),
            ChildOutcome::ran);
  // The same interpreter named without its extension.
  const std::string bare = interpreter->substr(0, interpreter->size() - 4);
  EXPECT_EQ(platform.run_interpreter(bare, "echo again", InterpreterSource::named),
            ChildOutcome::ran);
  // The child's echo ends its line with CR LF. Both lines, in this order, show that each child
  // wrote straight to the swapped handle.
  EXPECT_EQ(out.drain(), "child\r\nagain\r\n");
}

// A missing interpreter lets the pause look further; a file that exists but
// is no program gives up.
TEST(Win32Platform, OnlyAMissingInterpreterIsNotFound) {
  EXPECT_EQ(
      system_platform().run_interpreter("C:\\nowhere\\cmd", "echo x", InterpreterSource::named),
      ChildOutcome::not_found);
  EXPECT_EQ(
      system_platform().run_interpreter("C:\\nowhere\\cmd.exe", "echo x", InterpreterSource::named),
      ChildOutcome::not_found);
  char directory[MAX_PATH];
  ASSERT_NE(::GetTempPathA(MAX_PATH, directory), 0u);
  // GetTempPathA returns a path that ends in a backslash, so the name is appended directly.
  const std::string not_a_program = std::string(directory) + "matris-not-a-program.exe";
  // Share mode 0 keeps others from opening the file while this handle is open, so it must be
  // closed before the file is run.
  const HANDLE file = ::CreateFileA(not_a_program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // Ten bytes of text have no executable header: the file is found, but the system refuses to
  // start it.
  ASSERT_TRUE(::WriteFile(file, "no program", 10, &written, nullptr));
  ::CloseHandle(file);
  EXPECT_EQ(system_platform().run_interpreter(not_a_program, "echo x", InterpreterSource::named),
            ChildOutcome::failed);
  ::DeleteFileA(not_a_program.c_str());
}

// Reads ahead from a file as standard input: the blocks are the file's bytes
// in order, and before a child would start the file's position is put back to
// the end of the last block delivered, where the reads then go on.
TEST(Win32Platform, ReadAheadFromAFileGivesBackWhatWasNotDelivered) {
  constexpr std::size_t kBlock = 132;
  std::string text;
  // Numbered lines make a skipped or repeated block show. They come to 228890 bytes, more than
  // three times kReadAheadSize.
  for (int line = 0; line < 20000; ++line) text += "line " + std::to_string(line) + "\r\n";
  char directory[MAX_PATH];
  char path[MAX_PATH];
  ASSERT_NE(::GetTempPathA(MAX_PATH, directory), 0u);
  // This call also creates the file, which is why CREATE_ALWAYS below opens it anew.
  ASSERT_NE(::GetTempFileNameA(directory, "mat", 0, path), 0u);
  const HANDLE writer =
      ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writer, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ::CloseHandle(writer);
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, file);
  {
    // The enclosing block ends the platform while its file is still open and still standard input.
    const std::unique_ptr<Platform> platform = make_win32_platform();
    std::string delivered;
    char block[kBlock];
    const auto read_blocks = [&](std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        const IoResult result = platform->read(Stream::input, block);
        delivered.append(block, result.bytes);
      }
    };
    read_blocks(3);
    EXPECT_EQ(platform->run_interpreter("no-such-interpreter.exe", "x", InterpreterSource::named),
              ChildOutcome::not_found);
    LARGE_INTEGER position{};
    // Moving by zero from the current position changes nothing and reports where the file stands.
    // Three blocks are 396 bytes; if 65536 were read ahead, 65140 must have been given back.
    ASSERT_TRUE(::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, static_cast<LONGLONG>(3 * kBlock));
    // From byte 396 a full piece of 65536 bytes holds 496 blocks and 64 bytes, so the next block
    // takes 64 bytes from that piece and 68 from the following one.
    read_blocks(600);  // past the first piece read ahead
    EXPECT_EQ(delivered, text.substr(0, 603 * kBlock));
  }
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  ::CloseHandle(file);
  ::DeleteFileA(path);
}

}  // namespace
}  // namespace matris
