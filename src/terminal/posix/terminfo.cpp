#include "terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdio>

namespace quendal {

std::optional<Palette> TerminfoPalette(const std::string& term) {
  // Only the database is read: the descriptor given is /dev/null so that nothing is asked
  // of or written to the real terminal.
  std::FILE* null = std::fopen("/dev/null", "w");
  if (!null) return std::nullopt;
  int status = 0;
  const int found = setupterm(term.c_str(), fileno(null), &status);
  std::optional<Palette> palette;
  if (found == OK && status == 1) {
    const int count = tigetnum(const_cast<char*>("colors"));
    palette = count >= 16 ? Palette::Sixteen : count >= 8 ? Palette::Eight : Palette::None;
  }
  if (cur_term) del_curterm(cur_term);
  std::fclose(null);
  return palette;
}

}  // namespace quendal
