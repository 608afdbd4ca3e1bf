// Reads (or clears) the status text and the two value views of the running
// Win32 window from outside, as a user sees them, for tests/windows-window:
//   window_peek.exe            prints Label2, Memo1 and Memo2, one per line (UTF-8,
//                              line breaks in a view shown as \n)
//   window_peek.exe clear      empties the three
//   window_peek.exe set NAME TEXT   sets an edit box's text (ASCII)
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "Unit1_win.h"
#include "windowcore.h"

namespace {

int IdOf(const char* name) {
  return FirstControlId + static_cast<int>(kelvast::form::IndexOf(name));
}

std::string Text(HWND control) {
  const auto n = static_cast<int>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(control, WM_GETTEXT, static_cast<WPARAM>(n + 1),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\r') continue;
    if (c == L'\n') {
      out += "\\n";
      continue;
    }
    char bytes[8];
    const int k = WideCharToMultiByte(CP_UTF8, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
    out.append(bytes, static_cast<size_t>(k));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  HWND window = FindWindowW(KelvastWindowClass, nullptr);
  if (window == nullptr) {
    std::fputs("window_peek: the window is not open\n", stderr);
    return 1;
  }
  if (argc == 4 && std::string(argv[1]) == "set") {
    const std::string text = argv[3];
    const std::wstring wide(text.begin(), text.end());
    SendMessageW(GetDlgItem(window, IdOf(argv[2])), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(wide.c_str()));
    return 0;
  }
  const bool clear = argc > 1 && std::string(argv[1]) == "clear";
  for (const char* name : {"Label2", "Memo1", "Memo2"}) {
    HWND control = GetDlgItem(window, IdOf(name));
    if (clear)
      SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    else
      std::printf("%s\n", Text(control).c_str());
  }
  return 0;
}
