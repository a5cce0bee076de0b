#include "files/commands.h"

namespace quendal {

std::optional<FileCommand> ParseFileCommand(std::string_view text) {
  static constexpr std::string_view CopyWord = "copy ", DeleteWord = "del ", ToNowhere = ">NUL";
  if (text.size() > CommandLimit || !text.ends_with(ToNowhere)) return std::nullopt;
  const auto plainName = [](std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view(" <>|\0", 5)) == name.npos;
  };
  const std::string_view body = text.substr(0, text.size() - ToNowhere.size());
  if (body.starts_with(CopyWord)) {
    const std::string_view names = body.substr(CopyWord.size());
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

}  // namespace quendal
