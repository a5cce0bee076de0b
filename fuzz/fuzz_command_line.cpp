// Fuzz target: arbitrary bytes as a command line (words separated by NUL bytes) through
// the parser to the verbs, run on a copy of the sample image in a scratch directory. A
// refused command line is one line with the pointer to --help and exit code 2; a verb
// ends with 0, 1 or 2, an error as a last line of the program's own, and JSON that parses.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "support/test_image.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// One scratch directory for the whole run, removed at its end.
struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendal-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Scratch() {
    ::close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Only the sample image, as at the start.
  void Reset() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
    FILE* f = std::fopen((path / "QUEN-DAL.HEX").c_str(), "wb");
    const std::string image = quendal::testing::SampleImage();
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  std::filesystem::path path;
  int fd = -1;
};

std::string Contents(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Names that stay inside the scratch directory: no slash, so no absolute path and no way
// out through "..".
bool Confined(const quendal::Invocation& inv) {
  const auto inside = [](const std::string& name) { return name.find('/') == std::string::npos; };
  if (!inside(inv.image)) return false;
  if (inv.output && !inside(*inv.output)) return false;
  if (inv.outputDir && !inside(*inv.outputDir)) return false;
  for (const std::string& a : inv.arguments)
    if (!inside(a)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  std::vector<std::string> words = {"quendal-cfg"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < 24; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (words.size() < 24) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  const quendal::ParsedCommandLine parsed =
      quendal::ParseCommandLine(static_cast<int>(words.size()), argv.data());
  if (!parsed.invocation) {
    if (parsed.code == 0) {
      Require(parsed.err.empty() && !parsed.out.empty(), "help or version on standard output");
    } else {
      Require(parsed.code == 2, "a refused command line is exit code 2");
      Require(parsed.err.starts_with("quendal-cfg: "), "the refusal is the program's own");
      Require(parsed.err.ends_with("\nTry 'quendal-cfg --help' for more information.\n"),
              "the pointer to --help");
      std::size_t lines = 0;
      for (char c : parsed.err) {
        lines += c == '\n';
        Require(c == '\n' || static_cast<unsigned char>(c) >= 0x20, "no control byte shown");
      }
      Require(lines == 2, "one line and the pointer");
    }
    return 0;
  }
  const quendal::Invocation& inv = *parsed.invocation;
  if (!inv.verb || !Confined(inv)) return 0;
  scratch.Reset();
  const int in = ::memfd_create("in", MFD_CLOEXEC), out = ::memfd_create("out", MFD_CLOEXEC),
            err = ::memfd_create("err", MFD_CLOEXEC);
  const int code = inv.verb->run(quendal::VerbIo{scratch.fd, in, out, err}, inv);
  const std::string outText = Contents(out), errText = Contents(err);
  ::close(in);
  ::close(out);
  ::close(err);
  Require(code >= 0 && code <= 2, "exit code 0, 1 or 2");
  if (code == 2) {
    const auto last = errText.rfind('\n', errText.size() >= 2 ? errText.size() - 2 : 0);
    const std::string line = errText.substr(last == std::string::npos ? 0 : last + 1);
    Require(line.starts_with("quendal-cfg: ") && line.ends_with("\n"),
            "an error ends with a line of the program's own");
  }
  if (inv.json && code != 2 && !outText.empty())
    Require(nlohmann::json::accept(outText), "JSON that parses");
  return 0;
}
