// Files of KEY=value lines, as os-release and user-dirs.dirs are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace selvaro {

// How a line's value is written; the two files differ in small ways.
struct KeyValueSyntax {
  enum class Quoting {
    // Shell words (os-release): '…' and "…" quoting, backslash escapes
    // outside '…', an unquoted blank or '#' ends the value, an unclosed quote
    // runs to the line's end.
    Shell,
    // One "…" string with backslash escapes, anything after it ignored; a
    // line whose quote is not closed counts as no assignment. Unquoted: the
    // rest of the line, trailing blanks and a CR dropped (user-dirs.dirs).
    DoubleQuotedOrRaw,
  };
  Quoting quoting = Quoting::Shell;
  // Whether blanks may stand on either side of the '='.
  bool blanks_around_equals = false;
};

// Every value assigned to `key` in `content`, in the file's order, quoting
// undone. Leading blanks of a line are ignored; lines that assign another key
// or assign nothing (comments too) are skipped. The value bytes are returned
// as they are, valid UTF-8 or not.
std::vector<std::string> key_values(std::string_view content, std::string_view key,
                                    KeyValueSyntax syntax);

}  // namespace selvaro
