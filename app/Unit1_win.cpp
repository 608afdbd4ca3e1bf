// The main window as a native Win32 program: the components, texts, geometry
// and Tab order of windowcore.h, and the click that the Qt window runs too.
// Enter or Space on the focused button presses it; Enter in an edit box does
// nothing.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "Unit1_win.h"
#include "snmp/snmpsend.h"
#include "windowcore.h"

using namespace kelvast;

namespace {

HFONT Font = nullptr;
HBRUSH Background = nullptr;
HWND Controls[std::size(form::Components)] = {};
std::vector<HWND> TabOrder;

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

HWND Control(const char* name) {
  return Controls[form::IndexOf(name)];
}

std::string TextOf(HWND control) {
  const int n = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(control, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  return Utf8(text);
}

// A label keeps its position and takes the size of its text.
void FitLabel(HWND label) {
  const int n = GetWindowTextLengthW(label);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(label, text.data(), n + 1);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, Font);
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), n, &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, size.cx, metrics.tmHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The Win32 window as the click sees it.
class TWin32FormView : public form::TFormView {
 public:
  std::string EditText(const char* name) override { return TextOf(Control(name)); }
  void ShowStatus(const std::string& text) override {
    HWND status = Control("Label2");
    SetWindowTextW(status, Wide(text).c_str());
    FitLabel(status);
    // The frame under the label is drawn afresh with it.
    InvalidateRect(GetParent(status), nullptr, TRUE);
  }
  void ShowValue(const std::u16string& text, const std::string& hex) override {
    SetWindowTextW(Control("Memo1"), std::wstring(text.begin(), text.end()).c_str());
    SetWindowTextW(Control("Memo2"), Wide(hex).c_str());
  }
  std::u16string LineBreak() const override { return u"\r\n"; }
};

void Button1Click(HWND window) {
  // An exception that leaves the click is shown over the window, which stays open.
  try {
    TWin32FormView view;
    form::Button1Click(view, QuerySnmpValue);
  } catch (const std::exception& e) {
    MessageBoxW(window, Wide(e.what()).c_str(), Wide(form::Title).c_str(), MB_OK | MB_ICONERROR);
  } catch (...) {
    MessageBoxW(window, L"Unknown exception", Wide(form::Title).c_str(), MB_OK | MB_ICONERROR);
  }
}

// Enter on the focused button presses it, as Space does: the button's own
// window procedure, with Return turned into a click.
WNDPROC ButtonProc = nullptr;
LRESULT CALLBACK ButtonWithEnter(HWND button, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_GETDLGCODE && w == VK_RETURN) return DLGC_WANTALLKEYS;
  if (message == WM_KEYDOWN && w == VK_RETURN) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    return 0;
  }
  if (message == WM_CHAR && w == L'\r') return 0;
  return CallWindowProcW(ButtonProc, button, message, w, l);
}

void CreateComponents(HWND window, HINSTANCE instance) {
  for (size_t i = 0; i < std::size(form::Components); ++i) {
    const form::Component& c = form::Components[i];
    const wchar_t* cls = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (c.What) {
      case form::Kind::Label:
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case form::Kind::Edit:
        cls = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case form::Kind::Button:
        cls = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case form::Kind::Frame:
        style |= SS_BLACKFRAME;
        break;
      case form::Kind::Memo:
        cls = L"EDIT";
        // A multi-line edit box wraps its lines only without a horizontal scroll
        // bar: the word-wrapping view has the vertical one alone.
        style |= WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL |
                 (c.WordWrap ? 0 : WS_HSCROLL | ES_AUTOHSCROLL);
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case form::Kind::StatusBar:
        // Where the layout puts it, without a size grip (the window has a fixed size).
        cls = STATUSCLASSNAMEW;
        style |= CCS_NOPARENTALIGN | CCS_NORESIZE;
        break;
    }
    HWND control = CreateWindowExW(
        exStyle, cls, Wide(c.Text).c_str(), style, c.Left, c.Top, c.Width, c.Height, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(FirstControlId + static_cast<int>(i))),
        instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    Controls[i] = control;
    if (c.What == form::Kind::Label) FitLabel(control);
    if (c.What == form::Kind::StatusBar) {
      int right[1] = {form::StatusPanelWidth};
      SendMessageW(control, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(right));
      MoveWindow(control, c.Left, c.Top, c.Width, c.Height, FALSE);
    }
    if (c.What == form::Kind::Button)
      ButtonProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonWithEnter)));
  }
  // Tab goes through the controls in their Tab order: the z-order IsDialogMessage follows.
  TabOrder.clear();
  for (const form::Component* c : form::TabOrder()) TabOrder.push_back(Control(c->Name));
  HWND after = HWND_TOP;
  for (HWND control : TabOrder) {
    SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = control;
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      CreateComponents(window, reinterpret_cast<CREATESTRUCTW*>(l)->hInstance);
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == FirstControlId + static_cast<int>(form::IndexOf("Button1")) &&
          HIWORD(w) == BN_CLICKED) {
        Button1Click(window);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(w);
      const auto from = reinterpret_cast<HWND>(l);
      if (from == Control("Memo1") || from == Control("Memo2")) {
        // The read-only views keep the background of a text field.
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      SetBkMode(dc, TRANSPARENT);
      if (from == Control("Label2"))
        SetTextColor(dc, RGB(form::StatusColour[0], form::StatusColour[1], form::StatusColour[2]));
      return reinterpret_cast<LRESULT>(Background);
    }
    case WM_ACTIVATE:
      if (LOWORD(w) != WA_INACTIVE && GetFocus() == nullptr) SetFocus(TabOrder.front());
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // "MS Sans Serif", characters 10 pixels high.
  Font = CreateFontW(-form::FontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, Wide(form::FontFace).c_str());
  Background = GetSysColorBrush(COLOR_BTNFACE);

  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  cls.hbrBackground = Background;
  cls.lpszClassName = KelvastWindowClass;
  RegisterClassExW(&cls);

  // A fixed size (no sizing border, no maximize button), centred on the
  // screen's work area with its frame.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT outer{0, 0, form::ClientWidth, form::ClientHeight};
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = work.left + (work.right - work.left - width) / 2;
  const int top = work.top + (work.bottom - work.top - height) / 2;
  HWND window = CreateWindowExW(0, KelvastWindowClass, Wide(form::Title).c_str(), style, left, top,
                                width, height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  SetFocus(TabOrder.front());

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab and Shift+Tab move the focus as in a dialog.
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DeleteObject(Font);
  return static_cast<int>(message.wParam);
}
