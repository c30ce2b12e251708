// Reader of drawing scripts: one command per line, words separated by
// blanks, strings in double quotes (\" and \\ inside), "#" starts a comment.
// The reader checks every command's arguments so that drawing never meets a
// malformed one.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "doc.h"

namespace doc {
namespace {

// Coordinates are in 1/600 inch; anything beyond a few metres is a mistake.
constexpr long kMaxNumber = 10000000;
// Largest number of X Y pairs in one polygon or polyline.
constexpr size_t kMaxPoints = 20000;
// Longest line accepted, in bytes.
constexpr size_t kMaxLineLength = 1 << 16;

struct Token {
  std::string text;
  // Set for double-quoted tokens, which are never taken as a command, a number or a name, even
  // when empty.
  bool quoted = false;
};

// Splits one line into tokens; false with *error on an unterminated string.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  // "#" starts a comment only where a token would begin; inside a bare word such as a#b or inside
  // quotes it is text. A carriage return counts as a blank, so lines ending in CRLF parse.
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          // \n and \t give newline and tab; any other escaped character stands for itself. A
          // backslash as the last character of the line is kept, and the string then counts as
          // unterminated.
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          t.text += d;
        }
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
      out->push_back(std::move(t));
    } else {
      // A bare word runs to the next blank, quote marks included.
      Token t;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
      out->push_back(std::move(t));
    }
  }
  return true;
}

// The whole token must be a number, so "12px" is refused. Values within plus or minus kMaxNumber
// pass; hexadecimal values up to 0xFFFFFFFF pass beyond that, so 0xFFFFFFFF is accepted while the
// decimal 20000000 is not.
bool ToNumber(const Token& t, long* v) {
  if (t.quoted || t.text.empty()) return false;
  const char* s = t.text.c_str();
  char* end = nullptr;
  errno = 0;
  const bool hex = t.text.rfind("0x", 0) == 0 || t.text.rfind("0X", 0) == 0;
  // strtoll with base 16 skips the 0x prefix itself.
  long long x = std::strtoll(s, &end, hex ? 16 : 10);
  if (errno || *end || x < -kMaxNumber || x > kMaxNumber) {
    // ROP codes such as 0x00CC0020 exceed the coordinate range.
    if (!errno && !*end && hex && x >= 0 && x <= 0xFFFFFFFFll) {
      *v = static_cast<long>(x);
      return true;
    }
    return false;
  }
  *v = static_cast<long>(x);
  return true;
}

// One symbolic argument and the value it stands for.
struct Named {
  const char* name;
  long value;
};
// Names are matched without regard to case by NumberOrName.
constexpr Named kPenStyles[] = {{"solid", PS_SOLID}, {"dash", PS_DASH}, {"dot", PS_DOT},
                                {"dashdot", PS_DASHDOT}, {"dashdotdot", PS_DASHDOTDOT}, {"null", PS_NULL},
                                {"insideframe", PS_INSIDEFRAME}};
constexpr Named kHatches[] = {{"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL},
                              {"fdiagonal", HS_FDIAGONAL},   {"bdiagonal", HS_BDIAGONAL},
                              {"cross", HS_CROSS},           {"diagcross", HS_DIAGCROSS}};
constexpr Named kRops[] = {{"srccopy", SRCCOPY},     {"srcpaint", SRCPAINT},       {"srcand", SRCAND},
                           {"srcinvert", SRCINVERT}, {"srcerase", SRCERASE},       {"notsrccopy", NOTSRCCOPY},
                           {"notsrcerase", NOTSRCERASE}, {"mergecopy", MERGECOPY}, {"mergepaint", MERGEPAINT},
                           {"patcopy", PATCOPY},     {"patpaint", PATPAINT},       {"patinvert", PATINVERT},
                           {"dstinvert", DSTINVERT}, {"blackness", BLACKNESS},     {"whiteness", WHITENESS}};
constexpr Named kRop2[] = {{"black", R2_BLACK},     {"notmergepen", R2_NOTMERGEPEN}, {"masknotpen", R2_MASKNOTPEN},
                           {"notcopypen", R2_NOTCOPYPEN}, {"maskpennot", R2_MASKPENNOT}, {"not", R2_NOT},
                           {"xorpen", R2_XORPEN},   {"notmaskpen", R2_NOTMASKPEN}, {"maskpen", R2_MASKPEN},
                           {"notxorpen", R2_NOTXORPEN}, {"nop", R2_NOP},     {"mergenotpen", R2_MERGENOTPEN},
                           {"copypen", R2_COPYPEN}, {"mergepennot", R2_MERGEPENNOT}, {"mergepen", R2_MERGEPEN},
                           {"white", R2_WHITE}};

// A number or one of the names; out-of-range numbers are refused.
template <size_t N>
bool NumberOrName(const Token& t, const Named (&names)[N], long lo, long hi, long* v) {
  // Names are tried first and never match a quoted token; a number must then lie in [lo, hi], so
  // for hatches "3" passes and "7" is refused.
  for (const Named& n : names)
    if (!t.quoted && strcasecmp(t.text.c_str(), n.name) == 0) {
      *v = n.value;
      return true;
    }
  return ToNumber(t, v) && *v >= lo && *v <= hi;
}

// Exactly 16 hexadecimal digits, the form the pattern brush reads two at a time.
bool IsHex16(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Parses the arguments of one command into cmd; false with *error.
bool ParseCommand(const std::vector<Token>& tok, ScriptCommand* cmd, std::string* error) {
  // Values are appended to cmd->numbers in argument order and ScriptPainter::Execute reads them by
  // position, so the order here fixes the meaning of n[i] there.
  const std::string& op = cmd->op;
  // tok always holds the command itself, so argc cannot wrap.
  const size_t argc = tok.size() - 1;
  auto arg = [&](size_t i) -> const Token& { return tok[i + 1]; };
  // Appends count numbers starting at argument from; stops at the first token that is not one.
  auto numbers = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      long v;
      if (!ToNumber(arg(i), &v)) {
        *error = "'" + arg(i).text + "' is not a number";
        return false;
      }
      cmd->numbers.push_back(v);
    }
    return true;
  };
  auto want = [&](size_t n, const char* usage) {
    if (argc != n) {
      *error = "'" + op + "' takes " + usage;
      return false;
    }
    return true;
  };
  // Reads three numbers and checks the three just appended, each 0 to 255.
  auto color = [&](size_t from) {
    if (!numbers(from, 3)) return false;
    for (size_t i = cmd->numbers.size() - 3; i < cmd->numbers.size(); ++i)
      if (cmd->numbers[i] < 0 || cmd->numbers[i] > 255) {
        *error = "colour components are 0 to 255";
        return false;
      }
    return true;
  };
  auto word = [&](size_t i, auto& names, long lo, long hi, const char* what) {
    long v;
    if (!NumberOrName(arg(i), names, lo, hi, &v)) {
      *error = "unknown " + std::string(what) + " '" + arg(i).text + "'";
      return false;
    }
    cmd->numbers.push_back(v);
    return true;
  };

  if (op == "page") return want(0, "no arguments");
  if (op == "pen") {
    // A missing style is filled in as PS_SOLID so every pen has five numbers: width, R, G, B,
    // style.
    if (argc != 4 && argc != 5) return want(4, "WIDTH R G B [STYLE]");
    if (!numbers(0, 1) || !color(1)) return false;
    if (cmd->numbers[0] < 0) {
      *error = "pen width must not be negative";
      return false;
    }
    if (argc == 5) return word(4, kPenStyles, 0, 6, "pen style");
    cmd->numbers.push_back(PS_SOLID);
    return true;
  }
  if (op == "brush") {
    if (argc < 1) return want(1, "solid R G B | hatch N R G B | pattern HEX16 | null");
    // words[0] holds the kind, matched with case; the painter draws every kind other than solid,
    // hatch and null as a pattern, and only "pattern" gets that far here.
    const std::string kind = arg(0).text;
    cmd->words.push_back(kind);
    if (kind == "solid") return want(4, "solid R G B") && color(1);
    if (kind == "hatch") return want(5, "hatch N R G B") && word(1, kHatches, 0, 5, "hatch") && color(2);
    if (kind == "null") return want(1, "null");
    if (kind == "pattern") {
      if (!want(2, "pattern HEX16 (8 rows of 8 pixels as 16 hexadecimal digits)")) return false;
      if (!IsHex16(arg(1).text)) {
        *error = "pattern must be 16 hexadecimal digits";
        return false;
      }
      cmd->words.push_back(arg(1).text);
      return true;
    }
    *error = "unknown brush kind '" + kind + "'";
    return false;
  }
  if (op == "font") {
    if (!want(5, "\"FACE\" HEIGHT WEIGHT ITALIC ESCAPEMENT")) return false;
    // LF_FACESIZE counts the terminating NUL, and the limit applies to UTF-8 bytes, not
    // characters.
    if (arg(0).text.empty() || arg(0).text.size() >= LF_FACESIZE) {
      *error = "font face must be 1 to 31 characters";
      return false;
    }
    cmd->words.push_back(arg(0).text);
    // The numbers become height, weight, italic and escapement, in that order.
    if (!numbers(1, 4)) return false;
    if (cmd->numbers[1] < 0 || cmd->numbers[1] > 1000) {
      *error = "font weight is 0 to 1000";
      return false;
    }
    return true;
  }
  if (op == "textcolor" || op == "bkcolor") return want(3, "R G B") && color(0);
  if (op == "bkmode") {
    if (!want(1, "transparent | opaque")) return false;
    if (arg(0).text != "transparent" && arg(0).text != "opaque") {
      *error = "bkmode is transparent or opaque";
      return false;
    }
    // The word is stored as its GDI mode value.
    cmd->numbers.push_back(arg(0).text == "opaque" ? OPAQUE : TRANSPARENT);
    return true;
  }
  if (op == "fillmode") {
    if (!want(1, "alternate | winding")) return false;
    if (arg(0).text != "alternate" && arg(0).text != "winding") {
      *error = "fillmode is alternate or winding";
      return false;
    }
    cmd->numbers.push_back(arg(0).text == "winding" ? WINDING : ALTERNATE);
    return true;
  }
  if (op == "rop2") return want(1, "MIX (1 to 16 or a name such as xorpen)") && word(0, kRop2, 1, 16, "mix");
  if (op == "text") {
    if (!want(3, "X Y \"TEXT\"") || !numbers(0, 2)) return false;
    // The length is counted in UTF-8 bytes before conversion.
    if (arg(2).text.size() > 4096) {
      *error = "text is longer than 4096 bytes";
      return false;
    }
    cmd->words.push_back(arg(2).text);
    return true;
  }
  if (op == "rect" || op == "ellipse") return want(4, "X1 Y1 X2 Y2") && numbers(0, 4);
  if (op == "moveto" || op == "lineto") return want(2, "X Y") && numbers(0, 2);
  if (op == "polygon" || op == "polyline") {
    // At least two pairs, an even count and no more than kMaxPoints pairs; six numbers make a
    // triangle.
    if (argc < 4 || argc % 2 != 0 || argc / 2 > kMaxPoints) {
      *error = "'" + op + "' takes two or more X Y pairs";
      return false;
    }
    return numbers(0, argc);
  }
  if (op == "patblt") {
    if (!want(5, "X Y W H ROP") || !numbers(0, 4)) return false;
    // Any 32-bit raster operation code is allowed besides the names.
    return word(4, kRops, 0, 0xFFFFFFFFl, "raster operation");
  }
  if (op == "image" || op == "blt") {
    if (op == "image" && !want(5, "X Y W H FILE")) return false;
    if (op == "blt" && !want(6, "X Y W H FILE ROP")) return false;
    // For both commands numbers[0..3] are X Y W H and words[0] the file; blt adds the operation as
    // numbers[4].
    if (!numbers(0, 4)) return false;
    if (arg(4).text.empty()) {
      *error = "image file name is empty";
      return false;
    }
    cmd->words.push_back(arg(4).text);
    if (op == "blt") return word(5, kRops, 0, 0xFFFFFFFFl, "raster operation");
    return true;
  }
  *error = "unknown command '" + op + "'";
  return false;
}

}  // namespace

// Splits the text at each newline and parses each line into one command; blank and comment-only
// lines yield none. On failure *errorLine and *error describe the first bad line, and script keeps
// the commands before it.
bool ParseScript(const std::string& text, Script* script, int* errorLine, std::string* error) {
  script->commands.clear();
  size_t start = 0;
  int lineNo = 0;
  // Text ending in a newline gives one last empty line, which is skipped; empty text parses to no
  // commands.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    ++lineNo;
    start = end + 1;
    *errorLine = lineNo;
    // *errorLine already names this line, so every failure below reports it; it returns to 0 only
    // on success.
    if (line.size() > kMaxLineLength) {
      *error = "line is too long";
      return false;
    }
    // Token text reaches strtoll and strcasecmp through c_str(), which would stop at a NUL, so
    // "1\0x" would read as 1.
    if (line.find('\0') != std::string::npos) {
      *error = "line holds a NUL byte";
      return false;
    }
    std::vector<Token> tok;
    if (!Tokenize(line, &tok, error)) return false;
    if (tok.empty()) continue;
    if (tok[0].quoted) {
      *error = "a line must begin with a command";
      return false;
    }
    ScriptCommand cmd;
    cmd.op = tok[0].text;
    cmd.line = lineNo;
    if (!ParseCommand(tok, &cmd, error)) return false;
    script->commands.push_back(std::move(cmd));
    if (end == text.size()) break;
  }
  *errorLine = 0;
  return true;
}

}  // namespace doc
