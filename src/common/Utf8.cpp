/*
 * Converts between UTF-8 and wide text with a fresh wstring_convert per call, so the two functions
 * share no state, and empty input returns before one is built.
 */
#include "common/Utf8.h"

#include <codecvt>
#include <locale>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::wstring Utf8ToUtf16(const std::string& text) {
  if (text.empty()) return std::wstring();
  std::wstring_convert<std::codecvt_utf8_utf16<wchar_t>> converter;
  return converter.from_bytes(text);
}

std::string Utf16ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  std::wstring_convert<std::codecvt_utf8_utf16<wchar_t>> converter;
  return converter.to_bytes(text);
}
#pragma GCC diagnostic pop
