// Standard input read ahead from a regular file, for both flavours. A read of
// a regular file delivers all it asks for unless the file ends, so serving
// the same count from memory, and reading the file again once memory is used
// up, delivers the same bytes as the reads themselves would. Before a child
// process starts and at exit the flavour gives back what was read but not
// delivered, so that whoever reads standard input next reads on exactly where
// the program stopped.
#ifndef MATRIS_PLATFORM_READ_AHEAD_H_
#define MATRIS_PLATFORM_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace matris {

inline constexpr std::size_t kReadAheadSize = std::size_t{64} * 1024;

class ReadAhead {
 public:
  // One read of the file itself: the bytes it delivered, none at its end.
  using FileRead = IoResult (*)(std::span<char> into);
  // Moves the file's position back by that many bytes.
  using FileRewind = void (*)(std::size_t bytes);

  ReadAhead(FileRead file_read, FileRewind file_rewind) : read_(file_read), rewind_(file_rewind) {}

  // Reads ahead from now on, when the heap gives its space; without it every
  // read goes to the file. Nothing is read yet; never throws.
  void start();
  bool active() const { return space_ != nullptr; }

  // Fills `into` from memory, reading the file when memory is used up: as
  // many bytes as one read of the file would have delivered.
  IoResult read(std::span<char> into);

  // The bytes not delivered yet, having read the file on into the space
  // first when fewer than `wanted` were left; fewer only at the file's end.
  std::string_view ahead(std::size_t wanted);
  // Delivers the first `count` bytes of ahead() without copying them.
  void take(std::size_t count) {
    next_ += count;
    delivered_ += count;
  }
  // Gives back the last `count` bytes delivered: from memory while it still
  // holds them, otherwise by moving the file's position back before them.
  void untake(std::size_t count);

  // Gives the bytes not yet delivered back to the file.
  void give_back();

  // The bytes delivered so far, by read() and take(), less those given back.
  std::uint64_t delivered() const { return delivered_; }

 private:
  struct FreeSpace {
    void operator()(char* space) const { std::free(space); }
  };

  FileRead read_;
  FileRewind rewind_;
  std::unique_ptr<char, FreeSpace> space_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::uint64_t delivered_ = 0;
};

}  // namespace matris

#endif  // MATRIS_PLATFORM_READ_AHEAD_H_
