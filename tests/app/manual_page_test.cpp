// The manual page's list of parameter names is the parameter table's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "params/parameters.h"

namespace quendal {
namespace {

TEST(ManualPage, ParameterNamesAreTheTables) {
  std::ifstream page(std::filesystem::path(QUENDAL_SOURCE_DIR) / "man/quendal-cfg.1");
  ASSERT_TRUE(page);
  // The terms (the line after each .TP) of the section, names as words in bold.
  std::set<std::string> listed;
  bool inside = false, term = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) inside = line == ".SH PARAMETER NAMES";
    if (!inside) continue;
    if (term) {
      static const std::regex name("[a-z]+[0-9]*");
      for (std::sregex_iterator m(line.begin(), line.end(), name), end; m != end; ++m)
        if (m->str() != "B" && m->str() != "BR") listed.insert(m->str());
    }
    term = line == ".TP";
  }
  std::set<std::string> table;
  for (const ParameterDefinition& definition : ParameterDefinitions()) {
    if (definition.count == 1) {
      table.insert(definition.name);
    } else {
      table.insert(definition.name + std::string("1"));
      table.insert(definition.name + std::to_string(definition.count));
    }
  }
  EXPECT_EQ(listed, table);
}

}  // namespace
}  // namespace quendal
