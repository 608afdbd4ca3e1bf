// What the main window is, apart from the toolkit that draws it: its texts,
// the place of every component, the order Tab goes through them, how a value
// is shown as text and as hexadecimal bytes, and the steps of a click. The Qt
// window (Unit1) and the Win32 window (Unit1_win) both build on this, so they
// cannot drift apart.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvast::form {

// Caption of the window and title of the application.
inline constexpr const char* Title = "Kelvast SNMP Test";
inline constexpr const char* ErrorText =
    "Error al contactar con SNMP... (comprobar servicio SNMP, communidad o MIB)";
inline constexpr const char* SuccessText = "Datos obtenidos SNMP...";

// The client area of the window, in pixels.
inline constexpr int ClientWidth = 518;
inline constexpr int ClientHeight = 441;

// The window's font: "MS Sans Serif", characters 10 pixels high.
inline constexpr const char* FontFace = "MS Sans Serif";
inline constexpr int FontPixels = 10;

enum class Kind { Label, Edit, Button, Frame, Memo, StatusBar };

struct Component {
  const char* Name;
  Kind What;
  int Left, Top, Width, Height;
  const char* Text;  // UTF-8; the start text of a label, edit box or button
  int TabPosition;   // place in the Tab order from 0; -1: takes no focus
  bool WordWrap;     // memos only
};

// Every component, in creation order (later ones are drawn above earlier ones).
// Labels keep their position and take the size of their text.
inline constexpr Component Components[] = {
    {"Label1", Kind::Label, 13, 13, 133, 13, "IP o nombre Servidor SNMP", -1, false},
    {"txtServidor", Kind::Edit, 13, 29, 163, 21, "127.0.0.1", 0, false},
    {"Label3", Kind::Label, 195, 13, 53, 13, "Comunidad", -1, false},
    {"txtComunidad", Kind::Edit, 195, 29, 146, 21, "meadow", 2, false},
    {"Label4", Kind::Label, 13, 69, 44, 13, "MIB OID:", -1, false},
    {"txtMIB", Kind::Edit, 13, 85, 261, 21, "1.3.6.1.2.1.1.1.0", 3, false},
    {"Button1", Kind::Button, 277, 85, 64, 23, "Obtener", 1, false},
    {"Shape1", Kind::Frame, 13, 113, 498, 25, "", -1, false},
    {"Label2", Kind::Label, 19, 119, 3, 13, "", -1, false},
    {"Label5", Kind::Label, 13, 151, 68, 13, "Valor devuelto", -1, false},
    {"Memo1", Kind::Memo, 13, 166, 501, 149, "", 4, false},
    {"Label6", Kind::Label, 13, 326, 130, 13, "Valor devuelto hexadecimal", -1, false},
    {"Memo2", Kind::Memo, 13, 339, 500, 78, "", 5, true},
    {"StatusBar1", Kind::StatusBar, 0, 422, 518, 19, "", -1, false},
};

// The status bar's one panel is this wide.
inline constexpr int StatusPanelWidth = 50;

// The status text's colour (maroon), as red, green, blue.
inline constexpr unsigned char StatusColour[3] = {0x80, 0x00, 0x00};

// The component of that name; nullptr when there is none.
const Component* Find(const std::string& name);
// Its place in Components; the number of components when there is none.
size_t IndexOf(const std::string& name);
// The components that take the focus, in Tab order.
std::vector<const Component*> TabOrder();

// The value as the text view shows it, in UTF-16: cut at the first 0 byte (a
// text view's text ends there), read as UTF-8 when the bytes are valid UTF-8
// (a leading byte order mark is kept) and as Latin-1 otherwise, with CR LF, a
// lone CR and a lone LF each made one line break, written as `lineBreak`.
std::u16string ValueText(const std::string& value, const std::u16string& lineBreak);

// The query a click runs: (object identifier, community, host, value out).
using QueryFunction = std::function<bool(const std::string& oid, const std::string& community,
                                         const std::string& host, std::string& value)>;

// The window as the click sees it: what a toolkit's window does for the click.
class TFormView {
 public:
  virtual ~TFormView() = default;
  // The text of the edit box of that name, in UTF-8.
  virtual std::string EditText(const char* name) = 0;
  // Shows the status text (Label2), sized to it.
  virtual void ShowStatus(const std::string& text) = 0;
  // Shows the value as text (Memo1) and as hexadecimal bytes (Memo2); both
  // empty clears the views.
  virtual void ShowValue(const std::u16string& text, const std::string& hex) = 0;
  // The line break of the text view's toolkit.
  virtual std::u16string LineBreak() const = 0;
};

// Button1Click: reads the host, community and object identifier as they stand,
// asks the agent, and shows the status and the value (the views empty after a
// failure).
void Button1Click(TFormView& view, const QueryFunction& query);

}  // namespace kelvast::form
