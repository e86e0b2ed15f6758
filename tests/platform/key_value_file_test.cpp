// The KEY=value reader in both of its syntaxes, line by line.
#include "platform/key_value_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvaro {
namespace {

using Values = std::vector<std::string>;
using Quoting = KeyValueSyntax::Quoting;

constexpr KeyValueSyntax kShell{Quoting::Shell, false};
constexpr KeyValueSyntax kUserDirs{Quoting::DoubleQuotedOrRaw, true};

struct KeyCase {
  const char* what;
  const char* content;
  KeyValueSyntax syntax;
  Values expected;  // the values of KEY, in the file's order
};

TEST(KeyValueFile, ReadsEveryAssignmentOfTheKey) {
  const KeyCase cases[] = {
      {"empty file", "", kShell, {}},
      {"plain", "KEY=plain\n", kShell, {"plain"}},
      {"no line feed at the end", "KEY=last", kShell, {"last"}},
      {"double quotes", "KEY=\"a b\"\n", kShell, {"a b"}},
      {"single quotes", "KEY='a b'\n", kShell, {"a b"}},
      {"escapes inside double quotes", "KEY=\"a \\\"q\\\" b\"\n", kShell, {"a \"q\" b"}},
      {"no escapes inside single quotes", "KEY='a\\b'\n", kShell, {"a\\b"}},
      {"quoted pieces joined", "KEY=a\"b c\"'d'\n", kShell, {"ab cd"}},
      {"an unquoted blank ends it", "KEY=one two\n", kShell, {"one"}},
      {"a comment ends it", "KEY=one#two\n", kShell, {"one"}},
      {"unclosed quote runs to the end", "KEY=\"open\n", kShell, {"open"}},
      {"a blank before '=' is no assignment", "KEY =x\n", kShell, {}},
      {"leading blanks of the line", " \tKEY=x\n", kShell, {"x"}},
      {"other keys and comments skipped",
       "# KEY=no\nKEYS=no\nOTHER_KEY=no\nKEY=yes\n",
       kShell,
       {"yes"}},
      {"every assignment in order", "KEY=1\nX=2\nKEY=3\n", kShell, {"1", "3"}},
      {"empty value", "KEY=\n", kShell, {""}},
      {"bytes kept as they are", "KEY=j\xF6rg\n", kShell, {"j\xF6rg"}},

      {"user-dirs: quoted", "KEY=\"$HOME/x\"\n", kUserDirs, {"$HOME/x"}},
      {"user-dirs: blanks around '='", "  KEY = \"a b\"\n", kUserDirs, {"a b"}},
      {"user-dirs: escapes", "KEY=\"a\\\"b\\\\c\"\n", kUserDirs, {"a\"b\\c"}},
      {"user-dirs: after the closing quote ignored", "KEY=\"a\" b\n", kUserDirs, {"a"}},
      {"user-dirs: unclosed quote is no assignment", "KEY=\"open\nKEY=\"ok\"\n", kUserDirs, {"ok"}},
      {"user-dirs: raw up to the end, trailing blanks and CR dropped",
       "KEY=a b \t\r\n",
       kUserDirs,
       {"a b"}},
      {"user-dirs: single quotes are plain bytes", "KEY='x'\n", kUserDirs, {"'x'"}},
      {"user-dirs: longer key", "KEYX=\"x\"\n", kUserDirs, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_values(c.content, "KEY", c.syntax), c.expected) << c.what;
}

}  // namespace
}  // namespace selvaro
