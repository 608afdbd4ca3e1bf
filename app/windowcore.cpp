/*
 * Looks up entries of the fixed component table, turns a value's bytes into UTF-16 text, and runs
 * the steps of a click. Button1Click reads its input through the view, passes it to the query, and
 * sends the result back to the view by way of ValueText and HexRow. Nothing here keeps state
 * between calls.
 */
#include "windowcore.h"

#include <cstdint>
#include <iterator>

#include "snmp/value.h"

namespace kelvast::form {

namespace {

// The code point of a valid UTF-8 sequence at text[i], which advances past it;
// -1 (i unchanged) when the bytes there are not valid UTF-8.
int32_t NextUtf8(const std::string& text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length;
  int32_t cp;
  int32_t least;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
    least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    least = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - i < static_cast<size_t>(length)) return -1;
  for (int k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0,
  // below the 0x800 a three-byte form must reach.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += static_cast<size_t>(length);
  return cp;
}

void AppendUtf16(std::u16string& out, int32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

const Component* Find(const std::string& name) {
  for (const Component& c : Components)
    if (name == c.Name) return &c;
  return nullptr;
}

size_t IndexOf(const std::string& name) {
  size_t i = 0;
  while (i < std::size(Components) && name != Components[i].Name) ++i;
  return i;
}

std::vector<const Component*> TabOrder() {
  std::vector<const Component*> order;
  // Positions must run from 0 without a gap, as the first one not found ends the list; if two
  // components shared one, the later would win.
  for (int position = 0;; ++position) {
    const Component* next = nullptr;
    for (const Component& c : Components)
      if (c.TabPosition == position) next = &c;
    if (next == nullptr) return order;
    order.push_back(next);
  }
}

std::u16string ValueText(const std::string& value, const std::u16string& lineBreak) {
  const std::string shown = value.substr(0, value.find('\0'));
  bool utf8 = true;
  // One bad sequence makes the whole text Latin-1. The decoding loop below relies on this check,
  // since a -1 there would leave i in place and never end.
  for (size_t i = 0; i < shown.size() && utf8;) utf8 = NextUtf8(shown, i) >= 0;
  std::u16string text;
  text.reserve(shown.size());
  for (size_t i = 0; i < shown.size();) {
    const char c = shown[i];
    if (c == '\r' || c == '\n') {
      text += lineBreak;
      ++i;
      if (c == '\r' && i < shown.size() && shown[i] == '\n') ++i;
    } else if (utf8) {
      AppendUtf16(text, NextUtf8(shown, i));
    } else {
      text += static_cast<char16_t>(static_cast<unsigned char>(c));
      ++i;
    }
  }
  return text;
}

void Button1Click(TFormView& view, const QueryFunction& query) {
  const std::string host = view.EditText("txtServidor");
  const std::string community = view.EditText("txtComunidad");
  const std::string oid = view.EditText("txtMIB");
  std::string value;
  if (!query(oid, community, host, value)) {
    view.ShowStatus(ErrorText);
    view.ShowValue({}, {});
    return;
  }
  view.ShowStatus(SuccessText);
  // HexRow gets the whole value, including bytes after a 0 that ValueText cuts off.
  view.ShowValue(ValueText(value, view.LineBreak()), HexRow(value));
}

}  // namespace kelvast::form
