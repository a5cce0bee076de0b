/*
 * Parses a command line into a value without touching a file, and moves bytes between two open
 * descriptors. Parsing strips the ending first and then matches the leading word, so a malformed
 * line yields no value. CopyContent hands over to CopyContentFrom, which tries the kernel copy
 * first and finishes with a buffer; both stages share one source offset, so the second resumes
 * where the first stopped.
 */
#include "files/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/descriptor.h"

namespace quendal {

std::optional<FileCommand> ParseFileCommand(std::string_view text) {
  static constexpr std::string_view CopyWord = "copy ", DeleteWord = "del ", ToNowhere = ">NUL";
  if (text.size() > CommandLimit || !text.ends_with(ToNowhere)) return std::nullopt;
  // The explicit length 5 keeps the NUL in the set; a plain literal would end before it.
  const auto plainName = [](std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view(" <>|\0", 5)) == name.npos;
  };
  const std::string_view body = text.substr(0, text.size() - ToNowhere.size());
  if (body.starts_with(CopyWord)) {
    const std::string_view names = body.substr(CopyWord.size());
    // Splits at the first blank: "A B C" gives source "A" and target "B C", which plainName then
    // refuses.
    const auto blank = names.find(' ');
    if (blank == names.npos) return std::nullopt;
    const std::string_view source = names.substr(0, blank), target = names.substr(blank + 1);
    if (!plainName(source) || !plainName(target)) return std::nullopt;
    return FileCommand{FileCommand::Kind::Copy, std::string(source), std::string(target)};
  }
  if (body.starts_with(DeleteWord)) {
    const std::string_view name = body.substr(DeleteWord.size());
    if (!plainName(name)) return std::nullopt;
    return FileCommand{FileCommand::Kind::Delete, std::string(name), {}};
  }
  return std::nullopt;
}

int CopyContent(int in, int out) {
  return CopyContentFrom(in, 0, out, true);
}

int CopyContentFrom(int in, off_t from, int out, bool startWriteback) {
  constexpr std::size_t KernelChunk = std::size_t{8} << 20;
  constexpr std::size_t BufferBytes = 64 * 1024;
  off_t written = ::lseek(out, 0, SEEK_CUR);
  if (written < 0) written = 0;
  for (;;) {
    // The call advances from and leaves the position of in alone, while out moves by its own
    // position.
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, KernelChunk, 0);
    if (n > 0) {
      // A hint only: the flush that follows reports every error.
      if (startWriteback) ::sync_file_range(out, written, n, SYNC_FILE_RANGE_WRITE);
      written += n;
      continue;
    }
    // Zero is not yet taken as the end: the pread loop below confirms it.
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Descriptors the kernel copy does not take (a pipe, a terminal, a file opened for
    // appending: EBADF) get the bytes through the buffer below.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF)
      break;
    return errno;
  }
  auto buffer = std::make_unique<char[]>(BufferBytes);
  for (;;) {
    ssize_t n;
    do {
      n = ::pread(in, buffer.get(), BufferBytes, from);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (n == 0) return 0;
    from += n;
    if (int error = WriteFully(out, buffer.get(), static_cast<std::size_t>(n))) return error;
  }
}

}  // namespace quendal
