// Code pages: the ANSI code page setting (default 1252) and the conversions
// between it (or UTF-8) and UTF-16, done with iconv. Characters the target
// code page cannot hold become the default character "?" (no best fit).
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <atomic>
#include <map>
#include <string>

#include "internal.h"

namespace {

std::atomic<UINT> g_acp{1252};

// CP_ACP resolves to the current ANSI page. CP_OEMCP resolves to 437 only while the ANSI page is
// 1252, and otherwise to the ANSI page itself (for example 1251 stays 1251). Any other value
// passes through unchanged.
UINT Resolve(UINT cp) {
  if (cp == CP_ACP) return g_acp.load();
  if (cp == CP_OEMCP) return g_acp.load() == 1252 ? 437 : g_acp.load();
  return cp;
}

// One iconv descriptor per direction and code page, cached per thread
// (descriptors are not thread-safe).
struct IconvCache {
  // Keyed by (code page, toWide). A failed iconv_open is stored too, as (iconv_t)-1, so an unknown
  // page is not reopened on every call. The destructor skips those entries.
  std::map<std::pair<UINT, bool>, iconv_t> map;
  ~IconvCache() {
    for (auto& [k, cd] : map)
      if (cd != (iconv_t)-1) iconv_close(cd);
  }
};

iconv_t Descriptor(UINT cp, bool toWide) {
  thread_local IconvCache cache;
  auto key = std::make_pair(cp, toWide);
  auto it = cache.map.find(key);
  if (it == cache.map.end()) {
    // Code pages are named by number, so 1252 asks iconv for "CP1252". A name the iconv library
    // does not know leaves (iconv_t)-1 in the cache, and callers treat that as failure.
    std::string name = cp == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(cp);
    iconv_t cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    it = cache.map.emplace(key, cd).first;
  }
  // Cached descriptors are reused, so their shift state is reset before every conversion.
  // Otherwise state left by an earlier call could change how the first bytes decode.
  if (it->second != (iconv_t)-1) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  return it->second;
}

// Only UTF-8 and the four listed double-byte pages count as multi-byte. ToWide uses this to choose
// between passing an undefined byte through and emitting U+FFFD.
bool SingleByte(UINT cp) { return cp != CP_UTF8 && !(cp == 932 || cp == 936 || cp == 949 || cp == 950); }

// Multi-byte text to UTF-16. Bytes the code page does not define become
// U+FFFD in UTF-8 and the same-numbered character in single-byte code
// pages (as Windows does for the holes of 1252); with `strict` they fail.
bool ToWide(UINT cp, std::string_view in, bool strict, std::u16string& out) {
  iconv_t cd = Descriptor(cp, true);
  if (cd == (iconv_t)-1) return false;
  out.clear();
  // The buffer is only a chunk size. When it fills, iconv reports E2BIG and the loop drains the
  // output and continues.
  std::string buf(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    size_t produced = buf.size() - dstLeft;
    // The UTF-16LE output bytes are joined little-endian into code units.
    for (size_t i = 0; i + 1 < produced; i += 2)
      out += char16_t((unsigned char)buf[i] | ((unsigned char)buf[i + 1] << 8));
    // Any result other than -1 means all remaining input was converted.
    if (r != (size_t)-1) break;
    if (errno == E2BIG) continue;
    if (strict) return false;
    // On EILSEQ or EINVAL, src points at the offending byte. In 1252, byte 0x81 becomes U+0081.
    // The byte is then skipped and conversion resumes.
    out += SingleByte(cp) ? char16_t((unsigned char)*src) : u'\xFFFD';
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

// UTF-16 to a multi-byte code page, replacing what it cannot hold.
bool FromWide(UINT cp, std::u16string_view in, const std::string& defaultChar, std::string& out, bool* used) {
  // Cleared first, so it stays false on the UTF-8 path and on failure.
  if (used) *used = false;
  // UTF-8 bypasses iconv, so it never substitutes defaultChar.
  if (cp == CP_UTF8) {
    out = plat::ToUtf8(in);
    return true;
  }
  iconv_t cd = Descriptor(cp, false);
  if (cd == (iconv_t)-1) return false;
  out.clear();
  // The input is serialised by hand into UTF-16LE bytes, the form the descriptor was opened to
  // read.
  std::string bytes(in.size() * 2, '\0');
  for (size_t i = 0; i < in.size(); ++i) {
    bytes[2 * i] = char(in[i] & 0xFF);
    bytes[2 * i + 1] = char(in[i] >> 8);
  }
  std::string buf(in.size() * 4 + 8, '\0');
  char* src = bytes.data();
  size_t srcLeft = bytes.size();
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Output produced before an error is kept, so the replacement lands in position.
    out.append(buf.data(), buf.size() - dstLeft);
    if (r != (size_t)-1) break;
    if (errno == E2BIG) continue;
    out += defaultChar;
    if (used) *used = true;
    // Skip one character: a surrogate pair is one.
    size_t skip = 2;
    // For U+1F600, stored as D83D DE00, both units are skipped together, so one "?" stands for the
    // pair instead of two.
    if (srcLeft >= 4) {
      unsigned hi = (unsigned char)src[0] | ((unsigned char)src[1] << 8);
      unsigned lo = (unsigned char)src[2] | ((unsigned char)src[3] << 8);
      if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF) skip = 4;
    }
    // Keeps src from running past the end of the serialised input.
    if (skip > srcLeft) skip = srcLeft;
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

}  // namespace

namespace plat {

std::string ToAnsi(std::u16string_view s, bool* usedDefault) {
  std::string out;
  // If no descriptor exists for the ANSI page, the text is emitted as UTF-8.
  if (!FromWide(g_acp.load(), s, "?", out, usedDefault)) out = ToUtf8(s);
  return out;
}

std::u16string FromAnsi(std::string_view s) {
  std::u16string out;
  // Non-strict decoding cannot fail on content, so the UTF-8 fallback applies only when no
  // descriptor exists for the page.
  if (!ToWide(g_acp.load(), s, false, out)) out = FromUtf8(s);
  return out;
}

}  // namespace plat

extern "C" {

void Plat_SetAnsiCodePage(UINT codePage) {
  // Stores a concrete number, so Resolve never has to resolve g_acp itself.
  if (codePage == CP_ACP || codePage == CP_OEMCP) codePage = 1252;
  g_acp.store(codePage);
}

UINT GetACP(void) { return g_acp.load(); }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR src, int cb, LPWSTR dst, int cch) {
  // cb of -1 means NUL-terminated. cch of 0 asks only for the required size.
  if (!src || cb == 0 || cb < -1 || cch < 0 || (cch > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is included, so the returned count includes it.
  size_t len = cb == -1 ? strlen(src) + 1 : (size_t)cb;
  std::u16string w;
  if (!ToWide(Resolve(CodePage), std::string_view(src, len), (dwFlags & MB_ERR_INVALID_CHARS) != 0, w)) {
    // Reads the cached descriptor again to split the failure cases. A page with no descriptor is
    // an invalid parameter. A strict decode failure means the bytes have no Unicode translation.
    SetLastError(Descriptor(Resolve(CodePage), true) == (iconv_t)-1 ? ERROR_INVALID_PARAMETER
                                                                      : ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (cch == 0) return (int)w.size();
  // A short buffer still receives the first cch units, but the call returns 0.
  if ((size_t)cch < w.size()) {
    memcpy(dst, w.data(), cch * sizeof(WCHAR));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(dst, w.data(), w.size() * sizeof(WCHAR));
  return (int)w.size();
}

// The flags are accepted but not read.
int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCWSTR src, int cch, LPSTR dst, int cb,
                        LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  UINT cp = Resolve(CodePage);
  if (!src || cch == 0 || cch < -1 || cb < 0 || (cb > 0 && !dst) ||
      (cp == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = cch == -1 ? plat::WLen(src) + 1 : (size_t)cch;
  std::string out;
  bool used = false;
  // Only the first byte of lpDefaultChar is used. A null or empty string falls back to "?".
  std::string def = lpDefaultChar && *lpDefaultChar ? std::string(1, *lpDefaultChar) : std::string("?");
  if (!FromWide(cp, std::u16string_view(src, len), def, out, &used)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Written only after a successful conversion.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
  if (cb == 0) return (int)out.size();
  if ((size_t)cb < out.size()) {
    memcpy(dst, out.data(), cb);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(dst, out.data(), out.size());
  return (int)out.size();
}

}  // extern "C"
