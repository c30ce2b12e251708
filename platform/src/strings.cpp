// WCHAR (UTF-16) string services: UTF-8 conversion, case folding, the lstr*W
// family and printf-style formatting into WCHAR buffers.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "internal.h"

namespace plat {

// Maps a UTF-16 unit to its lower-case form for the ranges handled below and returns every other
// unit unchanged. Surrogates are never combined, so only units in the Basic Multilingual Plane
// fold. Example: U+0041 gives U+0061 and U+00C0 gives U+00E0.
char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  // Latin-1 capitals sit 32 below their small letters. U+00D7 is not a letter, so it is left
  // alone.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs capitals and small letters; the pairing flips
    // from even/odd to odd/even between U+0138 and U+0149 and after U+0178.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? char16_t(c + 1) : c;
    // These units have no partner in this simple pairing and are returned as they are.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // U+0178 folds outside this block, to U+00FF.
    if (c == 0x178) return 0xFF;
    // In the remaining spans the even unit is the capital: U+0100 gives U+0101, while the odd
    // U+0101 comes back unchanged.
    return (c & 1) ? c : char16_t(c + 1);
  }
  // Greek capitals U+0391..U+03AB fold 32 up. U+03A2 is unassigned, so it is skipped.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  // Cyrillic U+0400..U+040F fold 80 up, to U+0450..U+045F, unlike the main alphabet, which folds
  // 32 up.
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 32);  // full-width Latin
  return c;
}

std::u16string Fold(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = FoldCase(c);
  return r;
}

// Lengths are compared first because folding never changes the number of units. Two empty views
// compare equal.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// A null pointer counts as an empty string of length 0.
size_t WLen(const WCHAR* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Fails without writing when buf is null or cannot hold the text plus its terminator: a 5-unit
// string needs cap of at least 6.
bool CopyOut(const std::u16string& s, WCHAR* buf, size_t cap) {
  if (!buf || cap < s.size() + 1) return false;
  memcpy(buf, s.data(), s.size() * sizeof(WCHAR));
  buf[s.size()] = 0;
  return true;
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate followed by a low one combines into one code point. D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string ToUtf8(const WCHAR* s) { return s ? ToUtf8(std::u16string_view(s)) : std::string(); }

// Decodes leniently. Each byte that does not start a valid sequence becomes one U+FFFD, and
// decoding resumes at the next byte, so no input makes the call fail.
std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input, or containing a byte that is not 10xxxxxx, is
    // rejected.
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = (unsigned char)s[i + k];
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point each sequence length may encode, indexed by length. C0 80 would
    // decode to 0, so it is rejected as overlong; C0 yields U+FFFD and the stray 80 yields
    // another.
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    // Code points above U+FFFF are split back into a surrogate pair, the reverse of the
    // combination in ToUtf8.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += len;
  }
  return out;
}

namespace {

// Appends one conversion of a printf format. `spec` holds the flags, width
// and precision already resolved to numbers.
void AppendNumber(std::u16string& out, const std::string& spec, const char* length, char conv, va_list* ap) {
  char fmt[64];
  char buf[512];
  // Rebuilds a narrow printf conversion and lets snprintf format the number. Spec "-8", length
  // "ll" and conv 'd' give "%-8lld".
  snprintf(fmt, sizeof fmt, "%%%s%s%c", spec.c_str(), length, conv);
  int n = 0;
  switch (conv) {
    case 'd':
    case 'i':
      if (!strcmp(length, "ll")) n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, long long));
      else if (!strcmp(length, "l")) n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, long));
      else n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, int));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (!strcmp(length, "ll")) n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, unsigned long long));
      else if (!strcmp(length, "l")) n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, unsigned long));
      else n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, unsigned int));
      break;
    case 'p':
      n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, void*));
      break;
    default:  // floating point
      // Format sends only f, F, e, E, g and G here, so the argument is read as a double.
      n = snprintf(buf, sizeof buf, fmt, va_arg(*ap, double));
      break;
  }
  if (n < 0) return;
  // snprintf returns the length it wanted. Only the 511 characters that actually fit in buf are
  // copied.
  if (n >= (int)sizeof buf) n = sizeof buf - 1;
  // Each narrow byte is widened to one UTF-16 unit as it stands.
  for (int i = 0; i < n; ++i) out += char16_t((unsigned char)buf[i]);
}

void AppendPadded(std::u16string& out, std::u16string_view s, int width, bool left) {
  // Pads with spaces up to width. A width of -1, or one below the text length, adds nothing.
  int pad = width > (int)s.size() ? width - (int)s.size() : 0;
  if (!left) out.append(pad, u' ');
  out += s;
  if (left) out.append(pad, u' ');
}

// Formats like the Windows wide printf family: %s, %ls, %ws are WCHAR
// strings, %hs and %S are char (UTF-8) strings, %c is a WCHAR, %hc and %C a
// char; I64, I32, ll, l, h, z size prefixes; %n is not supported.
std::u16string Format(const WCHAR* fmt, va_list ap) {
  std::u16string out;
  if (!fmt) return out;
  va_list args;
  // Arguments are read from a copy, so ap itself is not advanced for the caller.
  va_copy(args, ap);
  for (const WCHAR* p = fmt; *p;) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    std::string flags;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') flags += char(*p++);
    bool left = flags.find('-') != std::string::npos;
    int width = -1;
    if (*p == u'*') {
      width = va_arg(args, int);
      // As in printf, a negative * width means left alignment with the absolute value: -6 becomes
      // the '-' flag plus width 6.
      if (width < 0) {
        left = true;
        flags += '-';
        width = -width;
      }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') width = (width < 0 ? 0 : width) * 10 + (*p++ - u'0');
    }
    int prec = -1;
    if (*p == u'.') {
      ++p;
      prec = 0;
      if (*p == u'*') {
        // A negative * precision stays negative, and the later prec >= 0 tests then treat it as
        // absent.
        prec = va_arg(args, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') prec = prec * 10 + (*p++ - u'0');
      }
    }
    // Widths and precisions are capped at 4096, so a format cannot ask for unbounded padding.
    if (width > 4096) width = 4096;
    if (prec > 4096) prec = 4096;
    // Size prefix: 'h' narrow, 'l'/'w' wide or long, 'L' long long.
    char size = 0;
    // I64, a bare I, ll, z, j and t all select 64-bit ('L'), and I32 selects the default int size.
    // 'l' or 'w' selects long for numbers and wide for characters and strings.
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') size = 'L', p += 3;
    else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') size = 0, p += 3;
    else if (p[0] == u'I') size = 'L', p += 1;
    else if (p[0] == u'l' && p[1] == u'l') size = 'L', p += 2;
    else if (p[0] == u'h' && p[1] == u'h') size = 'h', p += 2;
    else if (*p == u'l' || *p == u'w') size = 'l', ++p;
    else if (*p == u'h') size = 'h', ++p;
    else if (*p == u'z' || *p == u'j' || *p == u't') size = 'L', ++p;
    WCHAR conv = *p;
    // A format that ends right after '%' and its modifiers stops the output at that point.
    if (!conv) break;
    ++p;
    std::string spec = flags;
    if (width >= 0) spec += std::to_string(width);
    if (prec >= 0) spec += "." + std::to_string(prec);
    switch (conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o':
        AppendNumber(out, spec, size == 'L' ? "ll" : size == 'l' ? "l" : "", char(conv), &args);
        break;
      case u'p':
        // Pointers keep only flags and width; precision and size prefixes are dropped.
        AppendNumber(out, flags + (width >= 0 ? std::to_string(width) : std::string()), "", 'p', &args);
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
        AppendNumber(out, spec, "", char(conv), &args);
        break;
      case u'c':
      case u'C': {
        int v = va_arg(args, int);
        // %c is wide unless 'h' is given, and %C is narrow unless 'l' or 'w' is given. For
        // example, %lC prints a WCHAR.
        bool narrow = size == 'h' || (conv == u'C' && size != 'l');
        char16_t ch = narrow ? char16_t((unsigned char)v) : char16_t(v);
        AppendPadded(out, std::u16string_view(&ch, 1), width, left);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = size == 'h' || (conv == u'S' && size != 'l');
        std::u16string s;
        if (narrow) {
          const char* a = va_arg(args, const char*);
          // Narrow strings are decoded as UTF-8. A null pointer prints as "(null)" at either
          // width.
          s = a ? FromUtf8(a) : u"(null)";
        } else {
          const WCHAR* w = va_arg(args, const WCHAR*);
          s = w ? std::u16string(w) : u"(null)";
        }
        // Precision cuts the string in UTF-16 units before padding: %.3s of "abcdef" prints "abc".
        if (prec >= 0 && (size_t)prec < s.size()) s.resize(prec);
        AppendPadded(out, s, width, left);
        break;
      }
      case u'n':
        (void)va_arg(args, void*);  // never written: a format must not poke memory
        break;
      // Only '%' and the letter are copied; the flags, width and size of the unknown conversion
      // are dropped.
      default:  // unknown conversion: copy it as text
        out += u'%';
        out += conv;
        break;
    }
  }
  va_end(args);
  return out;
}

}  // namespace
}  // namespace plat

using plat::WLen;

extern "C" {

int lstrlenW(LPCWSTR s) { return (int)WLen(s); }

LPWSTR lstrcpyW(LPWSTR d, LPCWSTR s) {
  if (!d || !s) return nullptr;
  memmove(d, s, (WLen(s) + 1) * sizeof(WCHAR));
  return d;
}

// Copies at most n-1 units and always terminates: n = 4 with "abcdef" gives "abc". With n <= 0 or
// a null argument the destination is returned untouched.
LPWSTR lstrcpynW(LPWSTR d, LPCWSTR s, int n) {
  if (!d || !s || n <= 0) return d;
  int i = 0;
  for (; i < n - 1 && s[i]; ++i) d[i] = s[i];
  d[i] = 0;
  return d;
}

LPWSTR lstrcatW(LPWSTR d, LPCWSTR s) {
  if (!d || !s) return nullptr;
  // The source, including its terminator, is written over the destination's current terminator.
  memmove(d + WLen(d), s, (WLen(s) + 1) * sizeof(WCHAR));
  return d;
}

// Null pointers compare as empty strings. Units compare as unsigned 16-bit values, and the result
// is only ever -1, 0 or 1.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    // Order uses the folded, lower-case units, so "A" sorts after "_" (0x61 > 0x5F) even though
    // 'A' itself is 0x41.
    char16_t x = plat::FoldCase(*a), y = plat::FoldCase(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

int Plat_vsnwprintf(LPWSTR buffer, size_t count, LPCWSTR format, va_list args) {
  std::u16string s = plat::Format(format, args);
  // With no buffer, or with count 0, nothing is written and the full length is returned, so a
  // caller can size its buffer first.
  if (!buffer || count == 0) return (int)s.size();
  // When the buffer is too small, the first count-1 units are kept and terminated, and -1 is
  // returned: count 4 with "hello" writes "hel".
  if (s.size() >= count) {
    memcpy(buffer, s.data(), (count - 1) * sizeof(WCHAR));
    buffer[count - 1] = 0;
    return -1;
  }
  memcpy(buffer, s.data(), (s.size() + 1) * sizeof(WCHAR));
  return (int)s.size();
}

int Plat_snwprintf(LPWSTR buffer, size_t count, LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = Plat_vsnwprintf(buffer, count, format, ap);
  va_end(ap);
  return n;
}

// wsprintfW writes at most 1024 WCHARs, the documented limit of its buffer.
int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args) {
  if (!out) return 0;
  int n = Plat_vsnwprintf(out, 1024, fmt, args);
  // A truncated result reports 1023, the number of units actually written.
  return n < 0 ? 1023 : n;
}

int wsprintfW(LPWSTR out, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintfW(out, fmt, ap);
  va_end(ap);
  return n;
}

}  // extern "C"
