/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into UTF-8 messages. Both
 * conversions call Windows twice, first to measure and then to fill a string of that size; the
 * message lookup ends in the same wide-to-UTF-8 step.
 */
#include "win_text.hpp"

namespace quorvel::platform {

std::wstring to_wide(std::string_view utf8) {
  // Windows reports a zero input length as an error, so empty text returns before the call.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // No insert arguments are passed, so placeholders such as %1 must stay as they are.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  // The system allocated this buffer; it is freed only after the copy.
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "system error " + std::to_string(code);
  return to_utf8(text);
}

}  // namespace quorvel::platform
