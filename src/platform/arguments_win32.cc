/*
 * Fetches the command line and environment values from Windows in UTF-16 and turns them into
 * UTF-8. Each conversion takes two calls, one for the size and one to fill a string of it.
 */
#include "platform/arguments.h"

#include <string>
#include <vector>

#include "platform/win32.h"

#include <shellapi.h>

namespace velmora {

void takeUtf8Arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), n, nullptr, nullptr);
    // The length -1 makes n count the closing zero, which is cut off here: "ab" gives n = 3 and a
    // text of 2.
    text.resize(std::char_traits<char>::length(text.c_str()));
    texts.push_back(text);
  }
  LocalFree(wide);
  pointers.clear();
  // Pointers are taken only once texts has stopped growing, since push_back may move the strings
  // and their characters with them.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
}

bool utf8EnvironmentValue(const char* name, std::string* value) {
  std::wstring wideName(name, name + std::char_traits<char>::length(name));
  DWORD room = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (room == 0) return false;
  std::wstring wide(room, L'\0');
  DWORD length = GetEnvironmentVariableW(wideName.c_str(), wide.data(), room);
  // On success length leaves out the closing zero, so room or more means the value grew between
  // the calls.
  if (length == 0 || length >= room) return false;
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), text.data(), n, nullptr, nullptr);
  *value = text;
  return true;
}

}  // namespace velmora
