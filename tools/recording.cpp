/*
 * Reads recordings of SNMP objects from three text forms (OID\|TAG\|VALUE lines, walk output, JSON
 * bindings) into one list of RecordedObject, writes the list back as lines, searches it and
 * anonymizes it. Whatever the form, an object ends up as arcs, a tag and a record text, so the
 * writer and the searches need not know where it came from. The line form must already be in
 * strictly ascending order, while the walk and JSON readers end in SortRecording. The two searches
 * are binary and need that order. A reader stops at its first error and gives the file, line and
 * reason in a RecordingError.
 */
#include "tools/recording.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "snmp/asn1util.h"

namespace kelvast {

namespace {

constexpr int kBoolean = 0x01;
constexpr int kEnumerated = 0x0A;

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Succeeds when the whole text is one number that fits T: "12a" fails because reading stops before
// the end, and an out-of-range number fails through ec. On failure value keeps what it held.
template <typename T>
bool ParseNumber(std::string_view s, T& value) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && p == end;
}

// Returns a view into the same text, not a copy. A carriage return is cut at the back alone, where
// a CRLF line end leaves it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// An empty text counts as printable. A tab or line break does not, and WriteSnmprec relies on that
// to keep a value on one line.
bool Printable(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// Takes a dotted identifier with or without the leading dot: ".1.3.6" gives 1, 3, 6. An empty
// piece ("1..3"), an arc above 4294967295 or fewer than two arcs fails, and arcs may then be
// partly filled.
bool ParseArcs(std::string_view s, OidArcs& arcs) {
  arcs.clear();
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    const std::string_view piece =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    uint32_t arc = 0;
    if (!IsDigits(piece) || !ParseNumber(piece, arc)) return false;
    arcs.push_back(arc);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return arcs.size() >= 2;
}

bool ParseDottedQuad(std::string_view s, std::string& bytes) {
  bytes.clear();
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = s.find('.', start);
    // The first three numbers must be followed by a dot and the fourth must not, so "1.2.3" fails
    // at the third number and "1.2.3.4.5" at the fourth.
    if ((i < 3) != (dot != std::string_view::npos)) return false;
    const std::string_view piece = s.substr(start, i < 3 ? dot - start : s.npos);
    unsigned value = 0;
    if (!IsDigits(piece) || !ParseNumber(piece, value) || value > 255) return false;
    bytes += static_cast<char>(value);
    start = dot + 1;
  }
  return true;
}

// The octets are walked as unsigned char because a plain char may be signed, and 198 would then
// print as a negative number.
std::string DottedQuad(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += '.';
    out += std::to_string(c);
  }
  return out;
}

// The record text of a value from its content octets.
std::string TextFromContent(int32_t tag, const std::string& content) {
  // Builds an encoded item from the octets and reads it back, so the text has the form BerReadItem
  // gives for this tag.
  const std::string item = BerObject(content, tag);
  size_t pos = 1;
  int type = 0;
  return BerReadItem(pos, item, type);
}

// An Opaque float or double as net-snmp shows them ("Float: 1.5"): the
// wrapped value of the opaque-type extension (tag 9F 78 / 9F 79).
bool OpaqueNumberBytes(std::string_view text, std::string& bytes) {
  const bool isFloat = text.rfind("Float: ", 0) == 0;
  const bool isDouble = text.rfind("Double: ", 0) == 0;
  if (!isFloat && !isDouble) return false;
  text.remove_prefix(isFloat ? 7 : 8);
  const std::string digits(Trim(text));
  char* end = nullptr;
  const double number = std::strtod(digits.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end on the 'x'. The empty
  // text needs its own test, since there end already stands on the terminator.
  if (digits.empty() || *end != '\0') return false;
  bytes = isFloat ? std::string("\x9F\x78\x04", 3) : std::string("\x9F\x79\x08", 3);
  unsigned char raw[8];
  size_t size = 8;
  if (isFloat) {
    const float f = static_cast<float>(number);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // Shifting the bits out from the top gives big-endian order whatever the machine's own.
    // "Float: 1.5" becomes 9F 78 04 3F C0 00 00.
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<unsigned char>(u >> (24 - 8 * i));
    size = 4;
  } else {
    uint64_t u;
    std::memcpy(&u, &number, 8);
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<unsigned char>(u >> (56 - 8 * i));
  }
  bytes.append(reinterpret_cast<const char*>(raw), size);
  return true;
}

// A value of a recordable tag from the text a recording line or a walk gives
// (numbers in decimal, identifiers dotted, addresses as dotted quads, strings
// as they are); hex: the text is the value's octets in hexadecimal. False with
// the reason when the tag cannot hold it.
bool ValueFromText(int32_t tag, std::string_view value, bool hex, std::string& text,
                   std::string& reason) {
  // The hexadecimal branch does not check for an unknown tag as the switch below does, so a caller
  // with a tag from outside has to ask RecordableTag first, as ReadSnmprec does.
  std::string octets;
  if (hex) {
    if (!HexToOctets(value, octets, false)) {
      reason = "bad hexadecimal value";
      return false;
    }
    // For these tags the record text is the octets themselves, so nothing is decoded. The numeric
    // and identifier tags go through TextFromContent instead.
    if (tag == BerTag::OctetString || tag == BerTag::Opaque || tag == BerTag::Counter64) {
      text = std::move(octets);
      return true;
    }
    if (tag == BerTag::IpAddress) {
      if (octets.size() != 4) {
        reason = "an IpAddress has four octets";
        return false;
      }
      text = DottedQuad(octets);
      return true;
    }
    // Numbers and identifiers in hexadecimal: their content octets.
    if (tag == BerTag::Null) {
      if (!octets.empty()) {
        reason = "NULL takes no value";
        return false;
      }
      text.clear();
      return true;
    }
    text = TextFromContent(tag, octets);
    return true;
  }
  switch (tag) {
    case BerTag::Integer: {
      int32_t n = 0;
      if (!ParseNumber(value, n) || (value.size() > 1 && value[0] == '+')) {
        reason = "not an INTEGER from -2147483648 to 2147483647";
        return false;
      }
      // Numbers are read and printed again, so different spellings end as one record text: "007"
      // is stored as "7".
      text = std::to_string(n);
      return true;
    }
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks: {
      uint32_t n = 0;
      if (!IsDigits(value) || !ParseNumber(value, n)) {
        reason = "not a number from 0 to 4294967295";
        return false;
      }
      text = std::to_string(n);
      return true;
    }
    case BerTag::Counter64: {
      uint64_t n = 0;
      if (!IsDigits(value) || !ParseNumber(value, n)) {
        reason = "not a number from 0 to 18446744073709551615";
        return false;
      }
      // Counter64 differs from the 32-bit types: its record text is binary octets, not decimal
      // digits.
      text = Counter64Text(n);
      return true;
    }
    case BerTag::OctetString:
    case BerTag::Opaque:
      text.assign(value);
      return true;
    case BerTag::Null:
      if (!value.empty()) {
        reason = "NULL takes no value";
        return false;
      }
      text.clear();
      return true;
    case BerTag::ObjectId: {
      OidArcs arcs;
      if (!ParseArcs(value, arcs)) {
        reason = "not an object identifier";
        return false;
      }
      text = OidRecordText(arcs);
      return true;
    }
    case BerTag::IpAddress:
      if (!ParseDottedQuad(value, octets)) {
        reason = "not an IPv4 address";
        return false;
      }
      text = DottedQuad(octets);
      return true;
    default:
      reason = "unknown tag " + std::to_string(tag);
      return false;
  }
}

// Returns false in every case, so that a reader can fill in the error and leave in one statement.
bool Fail(RecordingError& error, const std::string& file, size_t line, std::string reason) {
  error.File = file;
  error.Line = line;
  error.Reason = std::move(reason);
  return false;
}

// The lines of a text, without their line ends.
template <typename F>
bool ForEachLine(std::string_view text, F&& f) {
  // Lines are numbered from 1. A line break at the very end starts no further line, so "a\n" is
  // one line, while "a\n\nb" is three. The walk stops as soon as f returns false.
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line, ++number)) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

// Looks at the identifiers alone, so two objects with the same one compare equal and a stable sort
// keeps them in reading order.
bool Less(const RecordedObject& a, const RecordedObject& b) {
  return a.Oid < b.Oid;
}

// ---- walk output

enum class Continuation { None, Hex, String };

// A value of walk output while it is being read. Text grows with the continuation lines, and
// FinishWalkValue must run before it is final.
struct WalkValue {
  int32_t Tag = BerTag::Null;
  std::string Text;
  // What a following line that starts no object means: more hex pairs, more text of a string, or
  // nothing that belongs here.
  Continuation More = Continuation::None;
  // The string began with a quotation mark, which Text still holds. The closing one may come
  // several lines later.
  bool Quoted = false;
};

// The number an INTEGER shows: "5", "up(1)", "-3 dBm".
bool WalkInteger(std::string_view v, std::string& text) {
  // The last '(' is used, so a label that itself holds parentheses still yields the number:
  // "up(1)" gives "1". Without a closing ')' at the end the text up to the first blank counts, so
  // "-3 dBm" gives "-3".
  std::string_view digits = v;
  const size_t open = v.rfind('(');
  if (open != std::string_view::npos && v.back() == ')')
    digits = v.substr(open + 1, v.size() - open - 2);
  else
    digits = v.substr(0, v.find(' '));
  int32_t n = 0;
  if (!ParseNumber(digits, n)) return false;
  text = std::to_string(n);
  return true;
}

// The leading number of an unsigned value ("5", "5 octets", "(123) 0:00:01.23").
std::string_view LeadingNumber(std::string_view v) {
  // "(123) 0:00:01.23" gives "123" and "5 octets" gives "5". An opening parenthesis without its
  // partner gives an empty text, which the number check then refuses.
  if (!v.empty() && v.front() == '(') {
    const size_t close = v.find(')');
    return close == std::string_view::npos ? std::string_view() : v.substr(1, close - 1);
  }
  return v.substr(0, v.find(' '));
}

// Hex pairs up to the first word that is not one (BITS: "80 00 foo(0)").
std::string_view LeadingHex(std::string_view v) {
  // end always stands at the start of a word. For "80 00 foo(0)" it moves to 3, then to 6, where
  // "foo(0)" stops the loop, and "80 00" is returned.
  size_t end = 0;
  while (end + 1 < v.size() + 1) {
    const size_t next = v.find(' ', end);
    const std::string_view word =
        v.substr(end, next == std::string_view::npos ? v.npos : next - end);
    if (word.size() != 2 || HexDigitValue(word[0]) < 0 || HexDigitValue(word[1]) < 0) break;
    if (next == std::string_view::npos) return v;
    end = next + 1;
  }
  return Trim(v.substr(0, end));
}

// Reads what follows " = " on an object's first line. The result is provisional for strings and
// hexadecimal values, whose remaining lines ReadWalkOutput appends as More directs.
bool WalkValueFrom(std::string_view rest, WalkValue& out, std::string& reason) {
  // The caller uses one WalkValue for the whole text, so what the previous object left must be
  // cleared. The reset also sets the tag to Null, which the plain "NULL" below relies on.
  out = WalkValue();
  // An empty string may stand without a type name, so it has to be caught before the text is split
  // into type and value.
  if (rest == "\"\"") {
    out.Tag = BerTag::OctetString;
    return true;
  }
  if (rest == "NULL") return true;
  // "Wrong Type (should be X): TYPE: VALUE" shows what came.
  if (rest.rfind("Wrong Type (should be ", 0) == 0) {
    // "Wrong Type (should be INTEGER): STRING: abc" is cut after "): ", so that "STRING: abc" is
    // read like any other value.
    const size_t colon = rest.find("): ");
    if (colon == std::string_view::npos) {
      reason = "unreadable value";
      return false;
    }
    rest.remove_prefix(colon + 3);
  }
  // The first ": " separates type from value, so a later one stays part of the value.
  const size_t colon = rest.find(": ");
  const std::string_view type = rest.substr(0, colon);
  const std::string_view v =
      colon == std::string_view::npos ? std::string_view() : Trim(rest.substr(colon + 2));
  std::string octets;
  auto number = [&](int32_t tag, std::string_view digits) {
    out.Tag = tag;
    return ValueFromText(tag, digits, false, out.Text, reason);
  };
  if (type == "STRING") {
    out.Tag = BerTag::OctetString;
    out.Text.assign(v);
    // The string is not checked here for its closing quotation mark, as it may go on over further
    // lines.
    out.More = Continuation::String;
    out.Quoted = !v.empty() && v.front() == '"';
    return true;
  }
  if (type == "Hex-STRING" || type == "BITS") {
    out.Tag = BerTag::OctetString;
    // BITS shows the names of the set bits after the octets, and LeadingHex drops them. A
    // Hex-STRING must be hexadecimal throughout and may continue on the next line.
    if (!HexToOctets(type == "BITS" ? LeadingHex(v) : v, out.Text, true)) {
      reason = "bad hexadecimal value";
      return false;
    }
    out.More = type == "BITS" ? Continuation::None : Continuation::Hex;
    return true;
  }
  if (type == "INTEGER") {
    out.Tag = BerTag::Integer;
    if (!WalkInteger(v, out.Text)) {
      reason = "not an INTEGER";
      return false;
    }
    return true;
  }
  if (type == "Counter32") return number(BerTag::Counter32, LeadingNumber(v));
  if (type == "Gauge32" || type == "Gauge" || type == "Unsigned32" || type == "UInteger32")
    return number(BerTag::Gauge32, LeadingNumber(v));
  if (type == "Timeticks") return number(BerTag::TimeTicks, LeadingNumber(v));
  if (type == "Counter64") return number(BerTag::Counter64, LeadingNumber(v));
  if (type == "IpAddress") return number(BerTag::IpAddress, v);
  if (type == "Network Address") {
    out.Tag = BerTag::IpAddress;
    if (!HexToOctets(v, octets, true) || octets.size() != 4) {
      reason = "not a network address";
      return false;
    }
    out.Text = DottedQuad(octets);
    return true;
  }
  if (type == "OID") {
    if (v.empty() || v.front() != '.') {
      reason = "identifiers must be numeric (walk with -On)";
      return false;
    }
    return number(BerTag::ObjectId, v);
  }
  if (type == "Opaque" || type == "OPAQUE") {
    out.Tag = BerTag::Opaque;
    // The "Float: " and "Double: " forms are tried first because they are not hexadecimal.
    // Anything else must be octets, perhaps continued on further lines.
    if (OpaqueNumberBytes(v, out.Text)) return true;
    if (!HexToOctets(v, out.Text, true)) {
      reason = "unreadable Opaque value";
      return false;
    }
    out.More = Continuation::Hex;
    return true;
  }
  reason = "unknown value type '" + std::string(type) + "'";
  return false;
}

// Takes the quotation marks and backslash escapes off a quoted string once its last line is in.
// Other values pass through as they are.
bool FinishWalkValue(WalkValue& value, std::string& reason) {
  if (value.Quoted) {
    std::string& t = value.Text;
    if (t.size() < 2 || t.back() != '"') {
      reason = "a quoted string that does not end";
      return false;
    }
    std::string plain;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      // A backslash is dropped before a quotation mark or another backslash. The bound keeps the
      // closing quotation mark from counting as escaped: in "a\" the backslash is the last
      // character of the value and stays.
      if (t[i] == '\\' && i + 2 < t.size() && (t[i + 1] == '"' || t[i + 1] == '\\')) ++i;
      plain += t[i];
    }
    t = std::move(plain);
  }
  return true;
}

// ---- JSON, as much as the command line writes

class JsonReader {
 public:
  // Keeps a view, so the text must outlive the reader. One reader can yield several values in a
  // row, each Read going on where the last one stopped.
  explicit JsonReader(std::string_view text) : FText(text) {}

  // One JSON value. What decides which of the fields counts. A Bool does not record whether it was
  // true or false.
  struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object } What = Kind::Null;
    std::string Text;  // String, Number
    std::vector<Value> Items;
    std::vector<std::pair<std::string, Value>> Members;
    // Returns the first member of this name, or nullptr. The pointer leads into Members and holds
    // while the value is unchanged.
    const Value* Member(const std::string& name) const {
      for (const auto& [key, v] : Members)
        if (key == name) return &v;
      return nullptr;
    }
  };

  // Skips blanks first, so after a false result the position is on the next value's first
  // character and Line() names the line it starts on.
  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }
  // Counts the line breaks before the position anew at each call, so the cost grows with the text
  // already read.
  size_t Line() const {
    return 1 + static_cast<size_t>(std::count(
                   FText.begin(), FText.begin() + static_cast<long>(std::min(FPos, FText.size())),
                   '\n'));
  }
  // Reads one value, calling itself for members and items. out must be fresh, because they are
  // appended to it, and reason must come in empty, because Error keeps a text already there. On
  // false, out may be partly filled.
  bool Read(Value& out, std::string& reason, int depth = 0) {
    // Bounds the recursion, so that a text of many opening brackets ends in a message and does not
    // use up the stack.
    if (depth > 16) return Error(reason, "nested too deeply");
    SkipBlanks();
    if (FPos >= FText.size()) return Error(reason, "the text ends early");
    const char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      out.What = Value::Kind::Object;
      SkipBlanks();
      if (Take('}')) return true;
      // An empty object has already returned, so a member must follow here and after each comma.
      // That refuses a trailing comma, as in {"a":1,}.
      do {
        Value key;
        SkipBlanks();
        // If ReadString has already given a more exact reason, such as an unknown escape, Error
        // leaves that one in place.
        if (FPos >= FText.size() || FText[FPos] != '"' || !ReadString(key.Text, reason))
          return Error(reason, "a member name is expected");
        SkipBlanks();
        if (!Take(':')) return Error(reason, "':' is expected");
        Value v;
        if (!Read(v, reason, depth + 1)) return false;
        out.Members.emplace_back(std::move(key.Text), std::move(v));
        SkipBlanks();
      } while (Take(','));
      return Take('}') || Error(reason, "'}' is expected");
    }
    if (c == '[') {
      ++FPos;
      out.What = Value::Kind::Array;
      SkipBlanks();
      if (Take(']')) return true;
      do {
        Value v;
        if (!Read(v, reason, depth + 1)) return false;
        out.Items.push_back(std::move(v));
        SkipBlanks();
      } while (Take(','));
      return Take(']') || Error(reason, "']' is expected");
    }
    if (c == '"') {
      out.What = Value::Kind::String;
      return ReadString(out.Text, reason);
    }
    for (const char* word : {"null", "true", "false"}) {
      if (FText.substr(FPos, std::strlen(word)) == word) {
        FPos += std::strlen(word);
        out.What = word[0] == 'n' ? Value::Kind::Null : Value::Kind::Bool;
        return true;
      }
    }
    const size_t start = FPos;
    while (FPos < FText.size() && std::strchr("+-0123456789.eE", FText[FPos]) != nullptr) ++FPos;
    if (FPos == start) return Error(reason, "unexpected character");
    // The number stays as text and is not converted. TakeJsonBinding uses string members alone.
    out.What = Value::Kind::Number;
    out.Text.assign(FText.substr(start, FPos - start));
    return true;
  }

 private:
  // The first reason stands, so the innermost problem is the one reported while the calls unwind.
  // Returns false so that callers can return it directly.
  bool Error(std::string& reason, const char* what) {
    if (reason.empty()) reason = std::string("not JSON: ") + what;
    return false;
  }
  void SkipBlanks() {
    while (FPos < FText.size() && std::strchr(" \t\r\n", FText[FPos]) != nullptr) ++FPos;
  }
  bool Take(char c) {
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  // Called with the position on the opening quotation mark. Leaves it just after the closing one,
  // with the escapes in out resolved.
  bool ReadString(std::string& out, std::string& reason) {
    ++FPos;  // the opening quote
    out.clear();
    while (FPos < FText.size()) {
      const char c = FText[FPos++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20)
        return Error(reason, "a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as a string that does
      // not end.
      if (FPos >= FText.size()) break;
      const char e = FText[FPos++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (FPos + 4 > FText.size()) return Error(reason, "a short \\u escape");
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = HexDigitValue(FText[FPos++]);
            if (d < 0) return Error(reason, "a bad \\u escape");
            code = code * 16 + static_cast<unsigned>(d);
          }
          // The command line writes each octet outside printable ASCII as
          // \u00XX; larger code points come out as UTF-8.
          if (code < 0x100) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return Error(reason, "an unknown escape");
      }
    }
    return Error(reason, "a string that does not end");
  }

  std::string_view FText;
  size_t FPos = 0;
};

// The tag a JSON binding's "type" names, or nullopt for exceptions (skipped).
bool JsonTag(const std::string& type, std::optional<int32_t>& tag) {
  static const std::map<std::string, int32_t> kTags = {
      {"INTEGER", BerTag::Integer},        {"STRING", BerTag::OctetString},
      {"Hex-STRING", BerTag::OctetString}, {"NULL", BerTag::Null},
      {"OID", BerTag::ObjectId},           {"IpAddress", BerTag::IpAddress},
      {"Counter32", BerTag::Counter32},    {"Gauge32", BerTag::Gauge32},
      {"Timeticks", BerTag::TimeTicks},    {"Opaque", BerTag::Opaque},
      {"OPAQUE", BerTag::Opaque},          {"Counter64", BerTag::Counter64}};
  // True with an empty tag means a known exception without a value, and false means an unknown
  // name. Callers must keep the two apart.
  if (type == "noSuchObject" || type == "noSuchInstance" || type == "endOfMibView") {
    tag.reset();
    return true;
  }
  const auto it = kTags.find(type);
  if (it == kTags.end()) return false;
  tag = it->second;
  return true;
}

// "$4B $65 " (the window's and the JSON's row of octets) into octets.
bool HexRowOctets(const std::string& row, std::string& out) {
  // Dropping '$' and blanks turns "$4B $65 " into "4B65", which is the octets 4B and 65.
  std::string digits;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '$' || c == ' ') continue;
    digits += c;
  }
  return HexToOctets(digits, out, false);
}

// Adds the object of one binding, or nothing for an exception. The value is taken from "hex", so
// it does not depend on how the type would be displayed. Other members are ignored.
bool TakeJsonBinding(const JsonReader::Value& v, std::vector<RecordedObject>& objects,
                     std::string& reason) {
  using Kind = JsonReader::Value::Kind;
  if (v.What != Kind::Object) {
    reason = "a binding object is expected";
    return false;
  }
  const JsonReader::Value* oid = v.Member("oid");
  const JsonReader::Value* type = v.Member("type");
  const JsonReader::Value* hex = v.Member("hex");
  if (oid == nullptr || type == nullptr || hex == nullptr || oid->What != Kind::String ||
      type->What != Kind::String || hex->What != Kind::String) {
    reason = "a binding needs \"oid\", \"type\" and \"hex\" strings";
    return false;
  }
  std::optional<int32_t> tag;
  if (!JsonTag(type->Text, tag)) {
    reason = "unknown value type '" + type->Text + "'";
    return false;
  }
  // An exception such as noSuchObject holds no value to record. It is passed over without an error
  // and before its identifier is examined.
  if (!tag) return true;
  RecordedObject object;
  object.Tag = *tag;
  std::string content;
  if (!ParseArcs(oid->Text, object.Oid)) {
    reason = "not an object identifier: " + oid->Text;
    return false;
  }
  if (!HexRowOctets(hex->Text, content)) {
    reason = "bad \"hex\" octets";
    return false;
  }
  if (object.Tag == BerTag::IpAddress && content.size() != 4) {
    reason = "an IpAddress has four octets";
    return false;
  }
  // The same division as in ValueFromText: these three tags keep their octets as the record text,
  // and the others are decoded into theirs.
  object.Text = object.Tag == BerTag::OctetString || object.Tag == BerTag::Opaque ||
                        object.Tag == BerTag::Counter64
                    ? content
                    : TextFromContent(object.Tag, content);
  objects.push_back(std::move(object));
  return true;
}

// ---- anonymizing

bool StartsWith(const OidArcs& oid, std::initializer_list<uint32_t> prefix) {
  return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// Columns whose texts name or describe the source, with the stand-in's stem.
struct TextColumn {
  std::initializer_list<uint32_t> Prefix;
  const char* Stem;
};
const TextColumn kTextColumns[] = {
    {{1, 3, 6, 1, 2, 1, 1, 1}, "system description"},
    {{1, 3, 6, 1, 2, 1, 1, 4}, "contact"},
    {{1, 3, 6, 1, 2, 1, 1, 5}, "host"},
    {{1, 3, 6, 1, 2, 1, 1, 6}, "location"},
    {{1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 18}, "alias"},     // ifAlias
    {{1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1, 11}, "SN"},     // entPhysicalSerialNum
    {{1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1, 14}, "alias"},  // entPhysicalAlias
    {{1, 3, 6, 1, 2, 1, 47, 1, 1, 1, 1, 15}, "asset"},  // entPhysicalAssetID
};
// snmpEngineID.0, compared as a whole identifier and not as a prefix.
const OidArcs kEngineIdObject = {1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0};

// Tells which addresses may stay because they identify no one. Expects exactly four octets.
bool KeptAddress(const std::string& a) {
  const auto b = [&](int i) { return static_cast<unsigned char>(a[static_cast<size_t>(i)]); };
  if (b(0) == 127 || b(0) == 0) return true;  // this host, no address
  // Masks: ones, then zeros.
  const uint32_t n = static_cast<uint32_t>(b(0)) << 24 | static_cast<uint32_t>(b(1)) << 16 |
                     static_cast<uint32_t>(b(2)) << 8 | b(3);
  return (~n & (~n + 1)) == 0;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

std::string RecordingError::Message() const {
  return Line ? File + ":" + std::to_string(Line) + ": " + Reason : File + ": " + Reason;
}

// The same tags as in the switch of ValueFromText. A tag added to one must be added to the other,
// and WriteSnmprec needs a form for it.
bool RecordableTag(int32_t tag) {
  switch (tag) {
    case BerTag::Integer:
    case BerTag::OctetString:
    case BerTag::Null:
    case BerTag::ObjectId:
    case BerTag::IpAddress:
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
    case BerTag::Opaque:
    case BerTag::Counter64:
      return true;
    default:
      return false;
  }
}

// Gives the big-endian content octets of a BER integer in the fewest octets: 300 becomes 01 2C.
// The loop runs at least once, so 0 becomes one zero octet and not an empty text.
std::string Counter64Text(uint64_t value) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  // A set top bit would mark the number as negative in BER, so a zero octet goes in front: 128
  // becomes 00 80.
  if (static_cast<unsigned char>(out[0]) & 0x80) out.insert(out.begin(), '\0');
  return out;
}

// Reads OID\|TAG\|VALUE lines, skipping blank ones and those that begin with '#'. Nothing is
// sorted here: an identifier that repeats or goes back is an error. After a failure, objects holds
// what was read before that line.
bool ReadSnmprec(std::string_view text, const std::string& file,
                 std::vector<RecordedObject>& objects, RecordingError& error) {
  objects.clear();
  return ForEachLine(text, [&](std::string_view line, size_t number) {
    if (Trim(line).empty() || line.front() == '#') return true;
    const size_t bar1 = line.find('|');
    // Only the first two bars separate, so a value may contain further ones. Without a first bar,
    // bar2 becomes npos as well, and one test covers both cases.
    const size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string_view::npos)
      return Fail(error, file, number, "a line is OID|TAG|VALUE (this one is cut short)");
    RecordedObject object;
    if (!ParseArcs(line.substr(0, bar1), object.Oid))
      return Fail(error, file, number, "not an object identifier");
    std::string_view tag = line.substr(bar1 + 1, bar2 - bar1 - 1);
    if (tag.find(':') != std::string_view::npos)
      return Fail(error, file, number, "variation modules in the tag are not supported");
    // An 'x' after the tag number says the value is in hexadecimal: "4x\|0102" is a string of the
    // octets 01 and 02.
    const bool hex = !tag.empty() && tag.back() == 'x';
    if (hex) tag.remove_suffix(1);
    if (!IsDigits(tag) || !ParseNumber(tag, object.Tag) || !RecordableTag(object.Tag))
      return Fail(error, file, number,
                  "unknown tag '" + std::string(line.substr(bar1 + 1, bar2 - bar1 - 1)) + "'");
    std::string reason;
    // The value is passed on untrimmed, because blanks at either end belong to a string.
    if (!ValueFromText(object.Tag, line.substr(bar2 + 1), hex, object.Text, reason))
      return Fail(error, file, number, reason);
    // Comparing with the object just before is enough, since the ones ahead of it are already in
    // order.
    if (!objects.empty()) {
      if (objects.back().Oid == object.Oid)
        return Fail(error, file, number, "the object " + OidDotted(object.Oid) + " stands twice");
      if (object.Oid < objects.back().Oid)
        return Fail(error, file, number,
                    "not sorted: " + OidDotted(object.Oid) + " comes after " +
                        OidDotted(objects.back().Oid));
    }
    objects.push_back(std::move(object));
    return true;
  });
}

// Writes one line per object in the order given, in the form ReadSnmprec takes. Since that reader
// refuses disorder and duplicates, the list should have been through SortRecording or be in order
// already.
std::string WriteSnmprec(const std::vector<RecordedObject>& objects) {
  std::string out;
  SnmpValue v;
  for (const RecordedObject& o : objects) {
    out += OidDotted(o.Oid);
    out += '|';
    DecodeValue(o.Tag, o.Text, v);
    std::string tag = std::to_string(o.Tag);
    std::string value;
    switch (o.Tag) {
      case BerTag::Integer:
        value = std::to_string(v.Signed);
        break;
      case BerTag::Counter32:
      case BerTag::Gauge32:
      case BerTag::TimeTicks:
        value = std::to_string(v.Unsigned);
        break;
      case BerTag::Counter64:
        if (v.Fits64) {
          // Decimal is possible only when the number fits 64 bits. Otherwise its octets are
          // written in hexadecimal, so that nothing is lost.
          value = std::to_string(v.Unsigned);
        } else {
          tag += 'x';
          value = HexDigits(v.Bytes);
        }
        break;
      case BerTag::ObjectId:
        value = OidDotted(v.Arcs);
        break;
      case BerTag::IpAddress:
        value = DottedQuad(v.Bytes);
        break;
      case BerTag::Null:
        break;
      case BerTag::OctetString:
        // A string with a line break or another unprintable octet would break the line form, so it
        // falls through to hexadecimal. An empty one stays plain, as "4\|".
        if (Printable(o.Text)) {
          value = o.Text;
          break;
        }
        [[fallthrough]];
      default:
        tag += 'x';
        value = HexDigits(o.Text);
        break;
    }
    out += tag;
    out += '|';
    out += value;
    out += '\n';
  }
  return out;
}

// Reads walk output with numeric identifiers. A value may span lines, so the latest object stays
// open until the next one begins or the text ends. Order does not matter, and of repeated
// identifiers the last stays.
bool ReadWalkOutput(std::string_view text, const std::string& file,
                    std::vector<RecordedObject>& objects, RecordingError& error) {
  objects.clear();
  WalkValue value;
  // The line on which the open value began, or 0 when none is open. Errors found on closing name
  // this line and not the one reached by then.
  size_t valueLine = 0;
  std::string reason;
  // Closes the open value and moves it into the last object, which was added without its text.
  // Does nothing when no value is open, so it can be called before every new object.
  auto finish = [&]() {
    if (valueLine == 0) return true;
    if (!FinishWalkValue(value, reason)) return Fail(error, file, valueLine, reason);
    objects.back().Tag = value.Tag;
    objects.back().Text = std::move(value.Text);
    valueLine = 0;
    return true;
  };
  const bool ok = ForEachLine(text, [&](std::string_view line, size_t number) {
    const size_t equals = line.find(" = ");
    OidArcs oid;
    // A line starts an object when what stands before the first " = " is a numeric identifier.
    // Text such as "a = b" inside a string therefore stays part of that string.
    const bool starts = equals != std::string_view::npos && !line.empty() &&
                        (line.front() == '.' || (line.front() >= '0' && line.front() <= '9')) &&
                        ParseArcs(line.substr(0, equals), oid);
    if (!starts) {
      // A continuation of the value before, or a blank line between objects.
      if (valueLine != 0 && value.More == Continuation::Hex) {
        std::string more;
        if (!HexToOctets(Trim(line), more, true))
          return Fail(error, file, number, "bad hexadecimal value");
        value.Text += more;
        return true;
      }
      // Stands before the test for blank lines, because an empty line within a string is part of
      // it. The line break that ForEachLine removed is put back.
      if (valueLine != 0 && value.More == Continuation::String) {
        value.Text += '\n';
        value.Text.append(line);
        return true;
      }
      if (Trim(line).empty()) return true;
      return Fail(error, file, number,
                  "not a line of a walk with numeric identifiers (-On): " +
                      std::string(line.substr(0, 60)));
    }
    // Must come before WalkValueFrom, which overwrites the value, and before the push below, after
    // which objects.back() would be another object.
    if (!finish()) return false;
    const std::string_view rest = Trim(line.substr(equals + 3));
    if (rest.rfind("No Such Object", 0) == 0 || rest.rfind("No Such Instance", 0) == 0 ||
        rest.rfind("No more variables", 0) == 0)
      return true;
    if (!WalkValueFrom(rest, value, reason)) return Fail(error, file, number, reason);
    objects.push_back(RecordedObject{std::move(oid), value.Tag, {}});
    valueLine = number;
    return true;
  });
  // No further object follows to close the last value, so it is closed here.
  if (!ok || !finish()) return false;
  SortRecording(objects);
  return true;
}

// Takes a sequence of JSON values, each one binding or an array of bindings, with nothing but
// blanks needed between them. The list is sorted at the end, and of repeated identifiers the last
// one stays.
bool ReadJsonOutput(std::string_view text, const std::string& file,
                    std::vector<RecordedObject>& objects, RecordingError& error) {
  objects.clear();
  JsonReader reader(text);
  std::string reason;
  while (!reader.AtEnd()) {
    // Taken before the value is read, so a bad binding is reported at the line where its object or
    // array begins. A JSON error is reported at the line where reading stopped.
    const size_t line = reader.Line();
    JsonReader::Value v;
    if (!reader.Read(v, reason)) return Fail(error, file, reader.Line(), reason);
    if (v.What == JsonReader::Value::Kind::Array) {
      for (const JsonReader::Value& item : v.Items)
        if (!TakeJsonBinding(item, objects, reason)) return Fail(error, file, line, reason);
    } else if (!TakeJsonBinding(v, objects, reason)) {
      return Fail(error, file, line, reason);
    }
  }
  SortRecording(objects);
  return true;
}

void SortRecording(std::vector<RecordedObject>& objects) {
  // Has to be stable, because the loop below takes the last of equal neighbours for the last one
  // read: A=1, B=2, A=3 becomes A=1, A=3, B=2, and A=3 and B=2 remain.
  std::stable_sort(objects.begin(), objects.end(), Less);
  // Of equal identifiers the last one read stays.
  std::vector<RecordedObject> kept;
  kept.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i)
    if (i + 1 == objects.size() || objects[i + 1].Oid != objects[i].Oid)
      kept.push_back(std::move(objects[i]));
  objects = std::move(kept);
}

// The index of the first object after oid, or objects.size() when there is none. oid itself need
// not be recorded, as with a GetNext request. The list must be sorted.
size_t NextRecorded(const std::vector<RecordedObject>& objects, const OidArcs& oid) {
  return static_cast<size_t>(
      std::upper_bound(objects.begin(), objects.end(), oid,
                       [](const OidArcs& a, const RecordedObject& o) { return a < o.Oid; }) -
      objects.begin());
}

// Finds the exact identifier in a sorted list, or gives nullptr. The pointer leads into the vector
// and holds until the vector changes.
const RecordedObject* FindRecorded(const std::vector<RecordedObject>& objects, const OidArcs& oid) {
  const auto it =
      std::lower_bound(objects.begin(), objects.end(), oid,
                       [](const RecordedObject& o, const OidArcs& a) { return o.Oid < a; });
  return it != objects.end() && it->Oid == oid ? &*it : nullptr;
}

void AnonymizeRecording(std::vector<RecordedObject>& objects,
                        const std::vector<std::string>& words) {
  std::map<std::string, std::string> addresses;  // four octets -> stand-in
  std::map<std::string, std::string> macs;       // six octets -> stand-in
  std::map<std::string, std::string> texts;      // replaced text -> stand-in
  std::map<std::string, int> stems;
  auto address = [&](const std::string& octets) -> const std::string& {
    auto [it, added] = addresses.try_emplace(octets);
    if (added) {
      const size_t n = addresses.size();  // 198.18.0.1 onwards
      it->second = std::string{static_cast<char>(198), static_cast<char>(18 + (n >> 16 & 1)),
                               static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)};
    }
    return it->second;
  };
  auto mac = [&](const std::string& octets) -> const std::string& {
    auto [it, added] = macs.try_emplace(octets);
    if (added) {
      const size_t n = macs.size();
      it->second = std::string{'\x02',
                               '\x00',
                               '\x00',
                               static_cast<char>(n >> 16 & 0xFF),
                               static_cast<char>(n >> 8 & 0xFF),
                               static_cast<char>(n & 0xFF)};
    }
    return it->second;
  };

  // First the values: addresses, physical addresses, texts of the named columns.
  for (RecordedObject& o : objects) {
    if (o.Tag == BerTag::IpAddress) {
      std::string octets;
      if (ParseDottedQuad(o.Text, octets) && !KeptAddress(octets))
        o.Text = DottedQuad(address(octets));
      continue;
    }
    if (o.Tag != BerTag::OctetString) continue;
    if (o.Oid == kEngineIdObject) {
      // An engine ID often holds an address or a MAC: one of the textual form.
      o.Text = std::string("\x80\x00\x00\x00\x04", 5) + "anonymous";
      continue;
    }
    // Six octets that are not all printable are taken for a physical address. The test for
    // printable text spares six-letter words such as "router", and all zeros stays because it
    // stands for no address.
    if (o.Text.size() == 6 && !Printable(o.Text) && o.Text != std::string(6, '\0')) {
      o.Text = mac(o.Text);
      continue;
    }
    for (const TextColumn& c : kTextColumns) {
      if (!StartsWith(o.Oid, c.Prefix) || o.Text.empty()) continue;
      auto [it, added] = texts.try_emplace(o.Text);
      if (added) {
        const int n = ++stems[c.Stem];
        it->second = std::string(c.Stem) + "-" + std::to_string(n);
      }
      o.Text = it->second;
      break;
    }
  }

  // Then the identifiers: four arcs (or six) in an index that spell a replaced
  // address (or physical address).
  for (RecordedObject& o : objects) {
    for (size_t i = 9; i + 4 <= o.Oid.size(); ++i) {
      std::string octets;
      bool small = true;
      for (size_t k = 0; k < 4 && small; ++k) {
        small = o.Oid[i + k] <= 255;
        octets += static_cast<char>(o.Oid[i + k]);
      }
      if (!small) continue;
      const auto it = addresses.find(octets);
      if (it != addresses.end()) {
        // The cast through unsigned char matters: where char is signed, 198 would otherwise become
        // an arc above four thousand million.
        for (size_t k = 0; k < 4; ++k) o.Oid[i + k] = static_cast<unsigned char>(it->second[k]);
        i += 3;
        continue;
      }
      if (i + 6 <= o.Oid.size()) {
        std::string six;
        // Stops at an arc above 255, which leaves fewer than six octets, and the size test below
        // then rejects them.
        for (size_t k = 0; k < 6 && o.Oid[i + k] <= 255; ++k)
          six += static_cast<char>(o.Oid[i + k]);
        const auto m = macs.find(six);
        if (six.size() == 6 && m != macs.end()) {
          for (size_t k = 0; k < 6; ++k) o.Oid[i + k] = static_cast<unsigned char>(m->second[k]);
          i += 5;
        }
      }
    }
  }

  // Last, the replaced texts wherever else they stand in a string.
  std::vector<std::pair<std::string, std::string>> replace;
  // Texts of one or two characters are left out because they would match inside unrelated words.
  // One with a line break cannot occur in the printable strings searched below.
  for (const auto& [from, to] : texts)
    if (from.size() >= 3 && from.find('\n') == std::string::npos) replace.emplace_back(from, to);
  for (const auto& [from, to] : addresses) replace.emplace_back(DottedQuad(from), DottedQuad(to));
  for (const std::string& w : words)
    if (!w.empty()) replace.emplace_back(w, "anonymous");
  // Longer texts first, so that a name inside a longer one is not replaced
  // before the longer one is found.
  std::sort(replace.begin(), replace.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (RecordedObject& o : objects) {
    // Strings with unprintable octets are passed over, so replacements do not change the length of
    // binary values.
    if (o.Tag != BerTag::OctetString || !Printable(o.Text)) continue;
    for (const auto& [from, to] : replace) ReplaceAll(o.Text, from, to);
  }
  // Changed index arcs can put objects out of order, and the searches and ReadSnmprec need them
  // sorted.
  SortRecording(objects);
}

}  // namespace kelvast
