/*
 * Holds the command line's tables and turns arguments into an Options record or an error message.
 * AllCommands, Rows and Letters drive the parsing as well as the help text, so a new option is a
 * row with its setter. ParseCommandLine gathers the options through getopt_long before it applies
 * them, because whether an option belongs, and what a letter of -C means, depends on the command.
 * MakeBinding and the Read functions check single texts, and CheckRequestSize measures a request
 * once its OIDs and bindings are in place.
 */
#include "tools/options.h"

#include <getopt.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "snmp/asn1util.h"
#include "tools/oid.h"
#include "tools/target.h"

namespace kelvast::tools {

namespace {

// The third of each triple is a value: "i -5" sets -5.
bool IsSetValue(size_t index) {
  // The index counts from the first argument after HOST: in "set HOST OID i -5" the OID is 0, the
  // type 1 and -5 is 2, and 2 % 3 == 2.
  return index % 3 == 2;
}

// VALUE of each triple after UPTIME and TRAP-OID (2 + 3k + 2); for a
// version-1 trap, whose triples follow five arguments, the same places hold
// its values and its UPTIME (4).
bool IsNotificationValue(size_t index) {
  // In "trap HOST UPTIME TRAP-OID OID i -5" the value -5 has index 4, and the next triple's value
  // has 7. The lower bound is tested first because the index is unsigned: with a 64-bit size_t, 0
  // - 4 wraps to a multiple of 3, and the first argument would pass for a value.
  return index >= 4 && (index - 4) % 3 == 0;
}

}  // namespace

// The order of the rows is the order in the help text and in messages that list commands. The
// function pointer marks the places whose argument is read as a value even when it starts with a
// dash. The two flags that close some rows are NoHost (translate) and ManyTargets (scan and poll);
// both make ParseCommandLine leave the arguments after the command unsplit.
const std::vector<CommandSyntax>& AllCommands() {
  static const std::vector<CommandSyntax> kCommands = {
      {"get", Command::Get, "HOST OID...", "read one or more objects", "161", nullptr},
      {"next", Command::Next, "HOST OID...", "read the object after each OID (GetNext)", "161",
       nullptr},
      {"bulk", Command::Bulk, "HOST OID...",
       "GetBulk (versions 2c and 3): -Cn non-repeaters, -Cr max-repetitions", "161", nullptr},
      {"set", Command::Set, "HOST OID TYPE VALUE...",
       "write objects; TYPE is one of i u c g t a o s x (see below)", "161", IsSetValue},
      {"walk", Command::Walk, "HOST [OID]", "read a subtree (default 1.3.6.1.2.1) with GetNext",
       "161", nullptr},
      {"bulkwalk", Command::BulkWalk, "HOST [OID]",
       "read a subtree with GetBulk (versions 2c and 3; -Cr max-repetitions)", "161", nullptr},
      {"trap", Command::Trap,
       "HOST ENTERPRISE AGENT GENERIC SPECIFIC UPTIME [OID TYPE VALUE]...   (-v 1)\n"
       "  trap HOST UPTIME TRAP-OID [OID TYPE VALUE]...   (-v 2c, -v 3)",
       "send a trap to port 162; '' for a default; v3 from our engine ID (-e)", "162",
       IsNotificationValue},
      {"inform", Command::Inform, "HOST UPTIME TRAP-OID [OID TYPE VALUE]...",
       "send an inform to port 162 (versions 2c and 3) and wait for its answer", "162",
       IsNotificationValue},
      {"listen", Command::Listen, "[[udp:|udp6:]ADDRESS:PORT]",
       "receive traps and informs of every version (default port 162)", "162", nullptr},
      {"table", Command::Table, "HOST TABLE",
       "read a table and show one row per index (-Ci index column, -Cf SEP separator)", "161",
       nullptr},
      {"translate", Command::Translate, "NAME-OR-OID...",
       "names to object identifiers and back (-On, -Of, -Os, -OS; -Td the definition)", "161",
       nullptr, true, false},
      {"scan", Command::Scan, "TARGET... [OID...]",
       "which of many agents answer, with which community, and what\n"
       "      they say (sysDescr.0 unless OIDs are given)",
       "161", nullptr, false, true},
      {"poll", Command::Poll, "TARGET... OID...",
       "the objects from many agents, once or every -i SECONDS", "161", nullptr, false, true},
      {"record", Command::Record, "HOST [OID...] -o FILE | --from FILE -o FILE",
       "record the subtrees (default the whole tree) into a .snmprec file", "161", nullptr},
      {"simulate", Command::Simulate, "[[udp:|udp6:]ADDRESS|RANGE:PORT] --data DIR|FILE...",
       "answer as an agent from recordings, one per community or context (default port 161)", "161",
       nullptr},
      {"diagnose", Command::Diagnose, "HOST",
       "check up on an agent: what answers, what is wrong and how to fix it", "161", nullptr}};
  return kCommands;
}

// The match is exact, upper and lower case included. The result points into the static table, so
// it can be kept; it is null for an unknown name, which callers have to test.
const CommandSyntax* FindCommand(const std::string& name) {
  for (const CommandSyntax& c : AllCommands())
    if (name == c.Name) return &c;
  return nullptr;
}

// Unsigned decimal digits only, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  // Twenty digits is the length of the largest 64-bit number. Leading zeros count towards the
  // length, and a sign or a blank is refused by the digit test below.
  if (text.empty() || text.size() > 20) return false;
  // The caller's variable is written while the digits are read, so after a false return it can
  // hold the part read so far. A caller that goes on after a failure has to reset it.
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // value * 10 + digit > max, asked without overflowing
    if (digit > max || value > (max - digit) / 10) return false;
    // With max 255, "255" arrives here with value 25 and digit 5, and (255 - 5) / 10 is 25, so it
    // passes. For "256" the limit is (255 - 6) / 10 = 24, which 25 exceeds, so it was refused
    // above.
    value = value * 10 + digit;
  }
  return true;
}

// Four decimal numbers 0..255 joined by dots.
bool IsDottedQuad(const std::string& text) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.', start);
    // The first three pieces must end at a dot and the fourth must not. "1.2.3" fails at the third
    // piece, which has no dot after it, and "1.2.3.4.5" at the fourth, which has one.
    if ((i < 3) != (dot != std::string::npos)) return false;
    uint64_t n = 0;
    const std::string piece = text.substr(start, dot == std::string::npos ? dot : dot - start);
    // An empty piece, as in "1..2.3", is refused by ParseUnsigned. Up to three digits are read as
    // decimal, leading zeros included.
    if (piece.size() > 3 || !ParseUnsigned(piece, 255, n)) return false;
    // After the fourth piece dot is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    start = dot + 1;
  }
  return true;
}

namespace {

// Used to compare names without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative values, which a plain char above 127 can have.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An optional minus sign and decimal digits in the signed 32-bit range.
bool ParseInt32(const std::string& text, int32_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t magnitude = 0;
  // The two limits differ by one because the negative range reaches one further. A lone "-" leaves
  // an empty text, which ParseUnsigned refuses, as it does "+5".
  if (!ParseUnsigned(negative ? text.substr(1) : text, negative ? 2147483648u : 2147483647u,
                     magnitude))
    return false;
  // The sign is applied in 64 bits: -2147483648 has the magnitude 2147483648, which does not fit
  // an int32_t before it is negated.
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                        : static_cast<int64_t>(magnitude));
  return true;
}

// An engine ID as -e and -E take it: hex digits, optionally after "0x".
bool ParseEngineId(const std::string& text, std::string& bytes) {
  std::string digits = text;
  // The length test keeps a bare "0x" from being cut down to nothing; it goes on to the checks
  // below as it stands.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  // Blanks and colons between the digits are refused before the conversion.
  if (digits.empty() || digits.find_first_of(" :") != std::string::npos) return false;
  // The length is checked on the converted octets, not on the digits: 5 to 32 octets are 10 to 64
  // hex digits. The octets are written before that check, so they mean nothing after a false
  // return.
  return HexToOctets(digits, bytes, false) && bytes.size() >= 5 && bytes.size() <= 32;
}

// Seconds with an optional fraction ("1", "0.5", ".25"), at least 1 ms.
bool ParseSeconds(const std::string& text, int32_t& ms) {
  if (text.empty() || text.size() > 16) return false;
  double value = 0;
  // Doubles as the mark that a point was seen: 0 before it, then 1, 0.1, 0.01 and so on. In "0.25"
  // the 2 adds 0.2 and the 5 adds 0.05, which gives 250 ms.
  double scale = 0;
  bool digits = false;
  for (char c : text) {
    // A second point finds scale no longer 0, is no digit either, and so ends in the refusal
    // below.
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        scale /= 10;
        value += (c - '0') * scale;
      }
    } else {
      return false;
    }
  }
  // Decimal fractions are seldom exact in binary, so the milliseconds are rounded rather than cut
  // off, which could lose one.
  const double rounded = std::round(value * 1000);
  // The digits flag refuses a lone ".", and the range test refuses zero as well as what would not
  // fit the int32_t.
  if (!digits || rounded < 1 || rounded > 2147483647) return false;
  ms = static_cast<int32_t>(rounded);
  return true;
}

// listen's address as a port alone: digits after an optional udp: or udp6:.
bool IsListenPort(const std::string& text) {
  // Splits at the first colon. "udp6:1162" gives the prefix udp6 and the port 1162, "1162" gives
  // an empty prefix, and "::1" leaves ":1" as the port, which the digit test refuses, so that it
  // is read as an address instead.
  const size_t colon = text.find(':');
  const std::string prefix = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (prefix != "" && prefix != "udp" && prefix != "udp6") return false;
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

ParsedCommandLine Fail(std::string message) {
  // Starts from a fresh result, so options that were set before the error do not reach the caller
  // along with it.
  ParsedCommandLine r;
  r.What = ParsedCommandLine::Kind::Error;
  r.Error = std::move(message);
  return r;
}

// The size of the message the command would send first, for the check that
// it fits in one datagram: the record of the request with every binding.
size_t RequestSize(const Options& o) {
  // Builds the packet for real and takes its length, rather than adding up field sizes, so the
  // estimate follows BuildPacket. Nothing is sent here.
  TSNMPRec rec;
  rec.Version = o.Version == SnmpVersion::V3 ? SnmpVersion::V3 : o.Version;
  rec.Community = o.Community;
  rec.PDUType = o.Cmd == Command::Trap ? PduType::Trap : PduType::GetRequest;
  rec.UserName = o.User;
  rec.ContextName = o.Context;
  rec.ContextEngineID = o.ContextEngineId;
  rec.OldTrapEnterprise = o.Enterprise;
  // A placeholder address, so that the size does not depend on the host's own address.
  rec.OldTrapHost = "0.0.0.0";
  for (const std::string& oid : o.Oids) rec.AddVariable(oid, std::string(), 5);
  for (const SendBinding& b : o.Bindings) rec.AddVariable(b.Oid, b.Value, b.Tag);
  // The oids of a reading command and the bindings of a writing one go into the same record, so
  // both must be filled in before the size means anything.
  size_t size = rec.BuildPacket().size();
  // Version 3: room for the agent's engine ID and the security parameters
  // that discovery fills in, the longest MAC (48 bytes), the salt, and the
  // wrapping and padding of an encrypted PDU.
  if (o.Version == SnmpVersion::V3) size += 32 + 48 + 24 + 8 + 16;
  return size;
}

}  // namespace

bool MakeBinding(const std::string& oid, const std::string& type, const std::string& value,
                 SendBinding& binding, std::string& error) {
  // The identifier may be given by name; ParseUserOid turns it into arcs and supplies the reason
  // when it cannot. On a false return binding may be half filled, so the caller has to drop it.
  OidArcs arcs;
  if (!ParseUserOid(oid, arcs, error)) return false;
  // The record takes identifiers as text, so the arcs are written back in one uniform form,
  // whatever name or leading dot was typed.
  binding.Oid = OidRecordText(arcs);
  uint64_t number = 0;
  int32_t integer = 0;
  if (type == "i") {
    if (!ParseInt32(value, integer)) {
      error = "not an INTEGER (-2147483648 to 2147483647): " + value;
      return false;
    }
    binding.Tag = BerTag::Integer;
    // The text is rebuilt from the number, so "007" is passed on as "7" and "-0" as "0".
    binding.Value = std::to_string(integer);
  } else if (type == "u" || type == "g" || type == "c" || type == "t") {
    if (!ParseUnsigned(value, UINT32_MAX, number)) {
      error = "not an unsigned 32-bit number (0 to 4294967295): " + value;
      return false;
    }
    // u and g share one tag, since SNMP encodes Unsigned32 and Gauge32 alike. What is left after c
    // and t is therefore Gauge32.
    binding.Tag = type == "c"   ? BerTag::Counter32
                  : type == "t" ? BerTag::TimeTicks
                                : BerTag::Gauge32;
    binding.Value = std::to_string(number);
  } else if (type == "a") {
    if (!IsDottedQuad(value)) {
      error = "not an IPv4 address (four numbers 0 to 255 joined by dots): " + value;
      return false;
    }
    binding.Tag = BerTag::IpAddress;
    // An address stays dotted text here, unlike type x, whose value is turned into octets at once.
    binding.Value = value;
  } else if (type == "o") {
    OidArcs valueArcs;
    if (!ParseUserOid(value, valueArcs, error)) return false;
    binding.Tag = BerTag::ObjectId;
    // The value of an OID binding gets the same treatment as the binding's own identifier, so a
    // name such as sysDescr.0 works in both places.
    binding.Value = OidRecordText(valueArcs);
  } else if (type == "s") {
    binding.Tag = BerTag::OctetString;
    // Taken as typed, with no escapes read and an empty string allowed.
    binding.Value = value;
  } else if (type == "x") {
    // Writes the octets straight into binding.Value. Apart from this conversion the binding is the
    // same as for type s, with the same OctetString tag.
    if (!HexToOctets(value, binding.Value, true)) {
      error = "not a hex string (pairs of hex digits, blanks allowed between them): " + value;
      return false;
    }
    binding.Tag = BerTag::OctetString;
  } else {
    error = "unknown value type '" + type + "' (use one of i u c g t a o s x)";
    return false;
  }
  return true;
}

// Returns an empty string on success and the message otherwise, as the other Read functions do. On
// an error version keeps its earlier value.
std::string ReadVersion(const std::string& text, int32_t& version) {
  if (text == "1")
    version = SnmpVersion::V1;
  else if (text == "2c" || text == "2")
    version = SnmpVersion::V2c;
  else if (text == "3")
    version = SnmpVersion::V3;
  else
    return "unknown version '" + text + "' (use 1, 2c or 3)";
  return {};
}

std::string ReadLevel(const std::string& text, TV3Flags& level) {
  // Upper and lower case do not matter, so "authPriv" and "AUTHPRIV" are one level. The message
  // below still quotes the text as the user typed it.
  const std::string l = Lower(text);
  if (l == "noauthnopriv" || l == "1" || l == "nanp")
    level = TV3Flags::NoAuthNoPriv;
  else if (l == "authnopriv" || l == "2" || l == "anp")
    level = TV3Flags::AuthNoPriv;
  else if (l == "authpriv" || l == "3" || l == "ap")
    level = TV3Flags::AuthPriv;
  else
    return "unknown security level '" + text + "' (use noAuthNoPriv, authNoPriv or authPriv)";
  return {};
}

std::string ReadAuthProtocol(const std::string& text, AuthProtocol& auth) {
  // The keys must be in lower case, because the user's text is lowered before the comparison; a
  // key with a capital would not be found. Plain "sha" means SHA-1.
  static const std::pair<const char*, AuthProtocol> kNames[] = {
      {"md5", AuthProtocol::MD5},       {"sha", AuthProtocol::SHA1},
      {"sha1", AuthProtocol::SHA1},     {"sha-1", AuthProtocol::SHA1},
      {"sha224", AuthProtocol::SHA224}, {"sha-224", AuthProtocol::SHA224},
      {"sha256", AuthProtocol::SHA256}, {"sha-256", AuthProtocol::SHA256},
      {"sha384", AuthProtocol::SHA384}, {"sha-384", AuthProtocol::SHA384},
      {"sha512", AuthProtocol::SHA512}, {"sha-512", AuthProtocol::SHA512}};
  const std::string name = Lower(text);
  for (const auto& [known, protocol] : kNames)
    if (name == known) {
      auth = protocol;
      return {};
    }
  return "unknown authentication protocol '" + text +
         "' (use MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512)";
}

std::string ReadPrivProtocol(const std::string& text, PrivProtocol& priv) {
  // As in the table of authentication protocols, the keys have to be lower case. Plain "aes" is
  // the 128-bit kind. The forms with a final c are separate protocols that extend the key in
  // another way, so "aes256" and "aes256c" are not interchangeable between two sides.
  static const std::pair<const char*, PrivProtocol> kNames[] = {
      {"des", PrivProtocol::DES},         {"aes", PrivProtocol::AES},
      {"aes128", PrivProtocol::AES},      {"aes-128", PrivProtocol::AES},
      {"aes192", PrivProtocol::AES192},   {"aes-192", PrivProtocol::AES192},
      {"aes256", PrivProtocol::AES256},   {"aes-256", PrivProtocol::AES256},
      {"aes192c", PrivProtocol::AES192C}, {"aes-192-c", PrivProtocol::AES192C},
      {"aes256c", PrivProtocol::AES256C}, {"aes-256-c", PrivProtocol::AES256C},
      {"3des", PrivProtocol::DES3},       {"3des-ede", PrivProtocol::DES3}};
  const std::string name = Lower(text);
  for (const auto& [known, protocol] : kNames)
    if (name == known) {
      priv = protocol;
      return {};
    }
  return "unknown privacy protocol '" + text +
         "' (use DES, AES, AES-192, AES-256, AES-192-C, AES-256-C or 3DES)";
}

// Returns the first problem found, or an empty string. The authentication passphrase is looked at
// for both levels that authenticate, the privacy one for authPriv alone, and noAuthNoPriv passes
// whatever the passphrases hold. An empty passphrase is tested before a short one so that the
// message can say that it is missing.
std::string CheckPassphrases(TV3Flags level, const std::string& password,
                             const std::string& privPassword) {
  // RFC 3414 (11.2) asks for passphrases of at least 8 characters, and
  // net-snmp's tools refuse shorter ones.
  if (level != TV3Flags::NoAuthNoPriv && password.empty())
    return "no password given (-A or KELVAST_SNMP_PASSWORD)";
  if (level != TV3Flags::NoAuthNoPriv && password.size() < 8)
    return "the authentication passphrase is shorter than 8 characters (-A or "
           "KELVAST_SNMP_PASSWORD)";
  if (level == TV3Flags::AuthPriv && privPassword.empty())
    return "no privacy password given (-X or KELVAST_SNMP_PRIV_PASSWORD)";
  if (level == TV3Flags::AuthPriv && privPassword.size() < 8)
    return "the privacy passphrase is shorter than 8 characters (-X or "
           "KELVAST_SNMP_PRIV_PASSWORD)";
  return {};
}

std::string ReadTimeout(const std::string& text, int32_t& ms) {
  // ParseSeconds sets the bounds: from 1 ms to 2147483647 ms, so a timeout of 0 is refused.
  if (!ParseSeconds(text, ms)) return "not a timeout in seconds (such as 1 or 0.5): " + text;
  return {};
}

std::string ReadRetries(const std::string& text, int32_t& retries) {
  uint64_t number = 0;
  // 0 is allowed and means that a request is sent once.
  if (!ParseUnsigned(text, 100, number)) return "not a number of retries (0 to 100): " + text;
  retries = static_cast<int32_t>(number);
  return {};
}

namespace {

// Sets the bit of Diagnose and those below it: if that were bit 3, (1000 << 1) - 1 in binary would
// be 1111. This holds as long as Diagnose is the last command of the enumeration; one added after
// it would be refused the options marked with this set.
constexpr CommandSet kAllCommands = (Only(Command::Diagnose) << 1) - 1;
constexpr CommandSet kMany = Only(Command::Scan) | Only(Command::Poll);
constexpr CommandSet kWalks = Only(Command::Walk) | Only(Command::BulkWalk);
// The commands that send requests to one agent and read its answers.
constexpr CommandSet kRequests = Only(Command::Get) | Only(Command::Next) | Only(Command::Bulk) |
                                 Only(Command::Set) | kWalks | Only(Command::Table) |
                                 Only(Command::Record);
// The commands that print through the one formatter.
constexpr CommandSet kPrinting = kAllCommands & ~kMany & ~Only(Command::Record) &
                                 ~Only(Command::Simulate) & ~Only(Command::Diagnose);

// The options with a long name alone.
enum LongId : int {
  // Starts above the values a char can take, so that an id from here cannot be mistaken for a
  // short option's letter. The ids also index the array seen in ParseCommandLine, which has 512
  // places.
  kHex = 256,
  kJson,
  kCount,
  kUsers,
  kRounds,
  kWindow,
  kRate,
  kRatePerTarget,
  kAnySender,
  kDryRun,
  kYesAll,
  kMaxObjects,
  kFrom,
  kAnonymize,
  kBuffer,
  kData,
  kCounterRate,
  kErrorObject,
  kOutOfOrder,
  kReadOnly,
  kDelay,
  kDrop,
  kDeadline,
  kMaxRequests,
  kWriteTest,
  kWriteObject,
};

// A positive decimal number (seconds, or per second) such as 0.5 or 2.
bool ParsePositive(const std::string& text, double& value) {
  // strtod would accept leading blanks, signs, "inf" and "nan"; asking for a digit or a point at
  // the start keeps these out.
  if (text.empty() || text.size() > 20 ||
      !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The end pointer must have reached the end of the text, so "5x" is refused, and so is a lone
  // ".", of which strtod reads nothing.
  return end != nullptr && *end == '\0' && value > 0 && value <= 1e9;
}

// The setters share one shape: they store the value in o and return an empty string, or return a
// message that ParseCommandLine passes to Fail. Where an option is repeated, the later value
// replaces the earlier one unless the setter appends to a list.
std::string SetVersion(const std::string& v, Options& o) {
  return ReadVersion(v, o.Version);
}
// Kept twice: Community holds the last one given, for a command that uses one, and Communities
// collects them in order for listen, scan and poll.
std::string SetCommunity(const std::string& v, Options& o) {
  o.Community = v;
  o.Communities.push_back(v);
  return {};
}
std::string SetPort(const std::string& v, Options& o) {
  uint64_t number = 0;
  if (!ParseUnsigned(v, 65535, number) || number == 0)
    return "not a port number (1 to 65535): " + v;
  // Stored as text rebuilt from the number, so "0161" becomes "161". ParseCommandLine compares it
  // as text with a port in the target.
  o.Port = std::to_string(number);
  return {};
}
std::string SetTimeout(const std::string& v, Options& o) {
  return ReadTimeout(v, o.TimeoutMs);
}
std::string SetRetries(const std::string& v, Options& o) {
  return ReadRetries(v, o.Retries);
}
std::string SetUser(const std::string& v, Options& o) {
  o.User = v;
  return {};
}
std::string SetLevel(const std::string& v, Options& o) {
  return ReadLevel(v, o.Level);
}
std::string SetAuth(const std::string& v, Options& o) {
  return ReadAuthProtocol(v, o.Auth);
}
std::string SetPassword(const std::string& v, Options& o) {
  o.Password = v;
  return {};
}
std::string SetPriv(const std::string& v, Options& o) {
  return ReadPrivProtocol(v, o.Priv);
}
std::string SetPrivPassword(const std::string& v, Options& o) {
  o.PrivPassword = v;
  return {};
}
std::string SetEngineId(const std::string& v, Options& o) {
  if (!ParseEngineId(v, o.SecurityEngineId))
    return "not an engine ID (5 to 32 octets in hex): " + v;
  return {};
}
std::string SetContextEngineId(const std::string& v, Options& o) {
  if (!ParseEngineId(v, o.ContextEngineId))
    return "not a context engine ID (5 to 32 octets in hex): " + v;
  return {};
}
std::string SetContext(const std::string& v, Options& o) {
  o.Context = v;
  return {};
}
std::string SetOutput(const std::string& v, Options& o) {
  // ApplyOutputLetters changes the style in place, so several -O options add up; its message,
  // empty on success, is handed on as it is.
  std::string error;
  ApplyOutputLetters(v, o.Style, error);
  return error;
}
std::string SetModules(const std::string& v, Options& o) {
  // The flag is kept apart from the text so that an empty list given with -m differs from no -m at
  // all.
  o.Mib.HaveModules = true;
  o.Mib.Modules = v;
  return {};
}
std::string SetDirs(const std::string& v, Options& o) {
  o.Mib.HaveDirs = true;
  o.Mib.Dirs = v;
  return {};
}
// For options with nothing to store here: -d has no effect, -C and -T go through ApplyLetters, and
// -h and -V end the parsing before setters run.
std::string Ignore(const std::string&, Options&) {
  return {};
}
std::string SetTargetFile(const std::string& v, Options& o) {
  if (v.empty()) return "-f needs a file name";
  // Appended, so that -f can be given more than once and the files keep their order.
  o.TargetFiles.push_back(v);
  return {};
}
std::string SetInterval(const std::string& v, Options& o) {
  if (!ParsePositive(v, o.IntervalSeconds)) return "not an interval in seconds (more than 0): " + v;
  return {};
}
std::string SetRounds(const std::string& v, Options& o) {
  // The cap at half the 64-bit range leaves room for counting on from the number without an
  // overflow.
  if (!ParseUnsigned(v, UINT64_MAX / 2, o.Rounds) || o.Rounds == 0)
    return "not a number of rounds (1 or more): " + v;
  return {};
}
std::string SetWindow(const std::string& v, Options& o) {
  uint64_t number = 0;
  // 1u << 20 is 1048576, the upper bound named in the message.
  if (!ParseUnsigned(v, 1u << 20, number) || number == 0)
    return "not a window (1 to 1048576): " + v;
  o.Window = static_cast<size_t>(number);
  return {};
}
std::string SetRate(const std::string& v, Options& o) {
  if (v == "unlimited") {
    // 0 stands for no limit. It can come from the word alone, since ParsePositive refuses a typed
    // 0. RateGiven records that the user chose, which a 0 in Rate could not tell.
    o.Rate = 0;
    o.RateGiven = true;
    return {};
  }
  o.RateGiven = true;
  if (!ParsePositive(v, o.Rate)) return "not a rate (more than 0, or unlimited): " + v;
  return {};
}
std::string SetRatePerTarget(const std::string& v, Options& o) {
  if (!ParsePositive(v, o.RatePerTarget)) return "not a rate (more than 0): " + v;
  return {};
}
std::string SetAnySender(const std::string&, Options& o) {
  o.AnySender = true;
  return {};
}
std::string SetDryRun(const std::string&, Options& o) {
  o.DryRun = true;
  return {};
}
std::string SetYesAll(const std::string&, Options& o) {
  o.YesAll = true;
  return {};
}
std::string SetHex(const std::string&, Options& o) {
  o.Style.HexRow = true;
  return {};
}
std::string SetJson(const std::string&, Options& o) {
  o.Style.Json = true;
  return {};
}
std::string SetCount(const std::string& v, Options& o) {
  // 0 is refused here rather than read as "no limit": to run without a count, the option is left
  // out.
  if (!ParseUnsigned(v, UINT32_MAX, o.Count) || o.Count == 0)
    return "--count needs a number 1 or more: " + v;
  return {};
}
std::string SetUsers(const std::string& v, Options& o) {
  if (v.empty()) return "--users needs a file name";
  o.UsersFile = v;
  return {};
}

// -C and -T: the letters' values.
std::string SetNumber(char letter, const std::string& v, int32_t& field) {
  // Shared by -Cn and -Cr, so the letter is passed in for the message. The bound is the largest
  // int32_t, which makes the cast below lossless.
  uint64_t number = 0;
  if (!ParseUnsigned(v, 2147483647, number))
    return std::string("option -C") + letter + " needs a number 0 or more: " + v;
  field = static_cast<int32_t>(number);
  return {};
}
std::string SetNonRepeaters(const std::string& v, Options& o) {
  return SetNumber('n', v, o.NonRepeaters);
}
std::string SetMaxRepetitions(const std::string& v, Options& o) {
  // Records that the number was given, so that a command with a default of its own can tell a
  // typed 10 from the general default.
  o.MaxRepetitionsGiven = true;
  return SetNumber('r', v, o.MaxRepetitions);
}
std::string SetNonIncreasing(const std::string&, Options& o) {
  o.AllowNonIncreasing = true;
  return {};
}
std::string SetIncludeStart(const std::string&, Options& o) {
  o.IncludeStart = true;
  return {};
}
std::string SetPrintCount(const std::string&, Options& o) {
  o.PrintCount = true;
  return {};
}
std::string SetNoLeafGet(const std::string&, Options& o) {
  o.NoLeafGet = true;
  return {};
}
std::string SetTableIndex(const std::string&, Options& o) {
  o.TableIndex = true;
  return {};
}
std::string SetSeparator(const std::string& v, Options& o) {
  // An empty separator would run the fields of a row together.
  if (v.empty()) return "option -Cf needs a separator";
  o.TableSeparator = v;
  return {};
}
std::string SetNoRetry(const std::string&, Options& o) {
  o.NoRetry = true;
  return {};
}
std::string SetMaxObjects(const std::string& v, Options& o) {
  uint64_t number = 0;
  if (!ParseUnsigned(v, UINT32_MAX, number))
    return "--max-objects needs a number (0: no limit): " + v;
  // An explicit 0 means no limit, so the flag has to say that it was given; without it
  // ParseCommandLine would put the table's own limit in its place.
  o.MaxObjects = number;
  o.MaxObjectsGiven = true;
  return {};
}
// Bytes, or K, M or G of them.
std::string SetBuffer(const std::string& v, Options& o) {
  // Worked on a copy, because the message must show the text as it was typed, suffix included.
  std::string digits = v;
  const char suffix = digits.empty() ? '\0' : digits.back();
  // The final letter picks the unit; an empty text gives '\0' and unit 1, and ParseUnsigned then
  // refuses it.
  const uint64_t unit = suffix == 'K' || suffix == 'k'   ? uint64_t{1} << 10
                        : suffix == 'M' || suffix == 'm' ? uint64_t{1} << 20
                        : suffix == 'G' || suffix == 'g' ? uint64_t{1} << 30
                                                         : 1;
  if (unit != 1) digits.pop_back();
  uint64_t number = 0;
  // Dividing the limit by the unit bounds the product at 1G, so it cannot overflow and fits an
  // int. "16M" is 16 against a limit of 1024 and gives 16777216 bytes; "3K" is 3072 and falls
  // short of 4096.
  if (!ParseUnsigned(digits, (uint64_t{1} << 30) / unit, number) || number * unit < 4096)
    return "--buffer needs a size from 4096 bytes to 1G (bytes, or a number and K, M or G): " + v;
  o.ReceiveBuffer = static_cast<int>(number * unit);
  return {};
}
std::string SetData(const std::string& v, Options& o) {
  if (v.empty()) return "--data needs a file or folder name";
  o.DataPaths.push_back(v);
  return {};
}
std::string SetCounterRate(const std::string& v, Options& o) {
  if (!ParsePositive(v, o.CounterRate)) return "--counter-rate needs a number more than 0: " + v;
  return {};
}
// OID=STATUS, the status by name (tooBig, genErr, ...) or number.
std::string SetErrorObject(const std::string& v, Options& o) {
  // Splits at the last equals sign, so that one inside the OID part, in a quoted index say, stays
  // with the OID. A text with nothing before the sign is refused.
  const size_t equals = v.rfind('=');
  if (equals == std::string::npos || equals == 0)
    return "--error needs OID=STATUS (such as sysDescr.0=genErr): " + v;
  const std::string status = v.substr(equals + 1);
  uint64_t number = 0;
  if (!ParseUnsigned(status, 18, number)) {
    // ParseUnsigned may have left digits behind: "19" fails against 18 but leaves 1, which would
    // otherwise be taken for status 1. After the reset the loop looks for a name and stops at the
    // first match.
    number = 0;
    for (int32_t k = 1; k <= 18 && number == 0; ++k)
      if (Lower(ErrorStatusName(k)) == Lower(status)) number = static_cast<uint64_t>(k);
  }
  if (number == 0)
    return "--error: not an error status (tooBig, genErr, ... or 1 to 18): " + status;
  // The OID is kept as text and is not checked at this point. Appending lets --error be given for
  // several objects.
  o.ErrorObjects.emplace_back(v.substr(0, equals), static_cast<int32_t>(number));
  return {};
}
std::string SetOutOfOrder(const std::string& v, Options& o) {
  if (v.empty()) return "--out-of-order needs an OID";
  o.OutOfOrder.push_back(v);
  return {};
}
std::string SetDelay(const std::string& v, Options& o) {
  uint64_t ms = 0;
  // 0 is allowed and means no delay. The upper bound is ten minutes.
  if (!ParseUnsigned(v, 600000, ms)) return "--delay needs milliseconds from 0 to 600000: " + v;
  o.DelayMs = static_cast<uint32_t>(ms);
  return {};
}
std::string SetDrop(const std::string& v, Options& o) {
  // ParsePositive already refuses 0 and below, so the upper end is what remains to test. 100 is
  // accepted and drops every answer.
  if (!ParsePositive(v, o.DropPercent) || o.DropPercent > 100)
    return "--drop needs a percentage more than 0, at most 100: " + v;
  return {};
}
std::string SetReadOnly(const std::string&, Options& o) {
  o.ReadOnly = true;
  return {};
}
std::string SetOutputFile(const std::string& v, Options& o) {
  if (v.empty()) return "-o needs a file name";
  o.OutputFile = v;
  return {};
}
std::string SetFromFile(const std::string& v, Options& o) {
  if (v.empty()) return "--from needs a file name";
  o.FromFile = v;
  return {};
}
std::string SetAnonymize(const std::string&, Options& o) {
  o.Anonymize = true;
  return {};
}
std::string SetDeadline(const std::string& v, Options& o) {
  // Reads fractions and has the same bounds as -t; the result is in milliseconds.
  if (!ParseSeconds(v, o.DeadlineMs)) return "--deadline needs seconds (such as 30 or 2.5): " + v;
  return {};
}
std::string SetMaxRequests(const std::string& v, Options& o) {
  if (!ParseUnsigned(v, 1000000, o.MaxRequests) || o.MaxRequests == 0)
    return "--max-requests needs a number from 1 to 1000000: " + v;
  return {};
}
std::string SetWriteTest(const std::string&, Options& o) {
  o.WriteTest = true;
  return {};
}
std::string SetWriteObject(const std::string& v, Options& o) {
  OidArcs arcs;
  std::string error;
  // The identifier is resolved while the options are being applied, so a mistyped one ends as a
  // usage error before a request is made. The prefix tells which option the reason belongs to.
  if (!ParseUserOid(v, arcs, error)) return "--write-object: " + error;
  // Naming an object switches the write test on, so --write-test need not be given as well.
  o.WriteTest = true;
  o.WriteOid = OidRecordText(arcs);
  return {};
}
std::string SetDetails(const std::string&, Options& o) {
  o.Details = true;
  return {};
}

using Setter = std::string (*)(const std::string& value, Options& o);

// What each row does with its value, by the row's place in the tables (kept
// beside them so that a row and its setter are added together).
struct Row {
  // What the parser and the help text need to know. Its Id is what getopt_long returns for the
  // option, and its Commands are the ones that accept it.
  OptionRow Info;
  // Called with the option's value, or with an empty string when it takes none. An empty return
  // means success.
  Setter Apply;
};
struct Letter {
  LetterRow Info;
  Setter Apply;
};

// The columns are the id, the letter (0 when there is a long name alone), the long name, the
// argument's name, the default shown in the help, the commands, whether version 3 is needed, and
// the help. A null argument name makes the option a flag; a null help text marks -C and -T, whose
// lines come from Letters. A default here is display text alone: changing it does not change what
// the program does.
const std::vector<Row>& Rows() {
  // The table below keeps a pointer into this string, so it must be static as well and be built
  // first.
  static const std::string kTableMaxDefault = "table " + std::to_string(kTableMaxObjects);
  // The order of the rows is the order of the help. Ids must be unique, since RowById returns the
  // first match, and a row with a letter uses that letter as its id, which lets the parser ask for
  // seen['l'].
  static const std::vector<Row> kRows = {
      {{'v', 'v', nullptr, "1|2c|3", "1", kAllCommands, false, "protocol version"}, SetVersion},
      {{'c', 'c', nullptr, "COMMUNITY", "\"meadow\"", kAllCommands, false,
        "community of versions 1 and 2c; listen accepts every one\n"
        "given, scan and poll ask with each one given"},
       SetCommunity},
      {{'p', 'p', nullptr, "PORT", "161; 162 for trap, inform and listen", kAllCommands, false,
        "UDP port of the agent"},
       SetPort},
      {{'t', 't', nullptr, "SECONDS", "1", kAllCommands, false,
        "wait this long for each answer, fractions allowed"},
       SetTimeout},
      {{'r', 'r', nullptr, "RETRIES", "5", kAllCommands, false,
        "send the same request again this many times after a\ntimeout"},
       SetRetries},
      {{'u', 'u', nullptr, "USER", nullptr, kAllCommands, true, "version 3: user name"}, SetUser},
      {{'l', 'l', nullptr, "LEVEL", "noAuthNoPriv", kAllCommands, true,
        "version 3: noAuthNoPriv, authNoPriv or authPriv"},
       SetLevel},
      {{'a', 'a', nullptr, "PROTOCOL", "MD5", kAllCommands, true,
        "version 3: MD5, SHA, SHA-224, SHA-256, SHA-384, SHA-512"},
       SetAuth},
      {{'A', 'A', nullptr, "PASSPHRASE", nullptr, kAllCommands, true,
        "version 3: authentication passphrase. Better set\n"
        "KELVAST_SNMP_PASSWORD instead: the environment keeps it out\n"
        "of the process list"},
       SetPassword},
      {{'x', 'x', nullptr, "PROTOCOL", "DES", kAllCommands, true,
        "version 3: DES, AES, AES-192, AES-256, AES-192-C,\n"
        "AES-256-C (Cisco's key extension) or 3DES"},
       SetPriv},
      {{'X', 'X', nullptr, "PASSPHRASE", nullptr, kAllCommands, true,
        "version 3: privacy passphrase (or KELVAST_SNMP_PRIV_PASSWORD)"},
       SetPrivPassword},
      {{'e', 'e', nullptr, "ENGINEID", nullptr, kAllCommands & ~kMany, true,
        "version 3: the agent's engine ID, in hex; for trap, listen\n"
        "and simulate our own (default: one derived from this host;\n"
        "simulate on an address: one derived from it)"},
       SetEngineId},
      {{'E', 'E', nullptr, "ENGINEID", nullptr, kAllCommands & ~kMany, true,
        "version 3: the context engine ID, in hex"},
       SetContextEngineId},
      {{'n', 'n', nullptr, "CONTEXT", nullptr, kAllCommands & ~kMany, true,
        "version 3: the context name"},
       SetContext},
      // -C and -T: their letters are rows of LetterTable().
      {{'C', 'C', nullptr, "LETTERS", nullptr, kAllCommands, false, nullptr}, Ignore},
      {{'O', 'O', nullptr, "LETTERS", nullptr, kPrinting, false,
        "output: n numeric identifiers, q no type labels, Q the same\n"
        "with \" = \", v values only, x strings in hex, a strings as\n"
        "text, t TimeTicks as numbers, f full names, s last names,\n"
        "S module and name (default), e enumerations as numbers,\n"
        "U no units, b table indexes as numbers"},
       SetOutput},
      {{'m', 'm', nullptr, "MODULES", nullptr, kAllCommands, false,
        "MIB modules to read besides the built-in names (':'-separated,\n"
        "+LIST adds to MIBS, ALL reads every module; MIBS= shows no names)"},
       SetModules},
      {{'M', 'M', nullptr, "DIRS", nullptr, kAllCommands, false,
        "directories of MIB files (':'-separated; +DIRS adds to MIBDIRS)"},
       SetDirs},
      {{'T', 'T', nullptr, "LETTERS", nullptr, Only(Command::Translate), false, nullptr}, Ignore},
      {{'d', 'd', nullptr, nullptr, nullptr, kAllCommands, false,
        "taken as net-snmp's tools take it (to dump packets); no effect"},
       Ignore},
      {{kAnySender, 0, "any-sender", nullptr, nullptr, kRequests | kMany, false,
        "take an answer from any address (normally one that does not\n"
        "come from the address asked is dropped and counted)"},
       SetAnySender},
      {{kHex, 0, "hex", nullptr, nullptr, kPrinting, false,
        "after each binding, the value's octets as a hex row ($41 $42 ...)"},
       SetHex},
      {{kJson, 0, "json", nullptr, nullptr, kAllCommands, false,
        "print one JSON array of {oid, name, type, value, hex}; listen:\n"
        "one JSON object per notification and line; scan and poll:\n"
        "one JSON object per line; diagnose: one JSON document"},
       SetJson},
      {{kCount, 0, "count", "N", nullptr, Only(Command::Listen) | Only(Command::Simulate), false,
        "listen: stop after N notifications; simulate: after N answers"},
       SetCount},
      {{kBuffer, 0, "buffer", "SIZE", "16M", Only(Command::Listen), false,
        "listen: the receive buffer to ask of the system, in bytes or\n"
        "with K, M or G; what it drops when the buffer is full is\n"
        "counted in the summary"},
       SetBuffer},
      {{kUsers, 0, "users", "FILE", nullptr, Only(Command::Listen) | Only(Command::Simulate), false,
        "listen, simulate: version-3 users, one per line:\n"
        "  USER LEVEL [AUTH-PROTOCOL PASSPHRASE [PRIV-PROTOCOL PASSPHRASE]]\n"
        "such as: ops authPriv SHA-256 \"pass one\" AES secret22\n"
        "(# starts a comment, double quotes keep blanks together)"},
       SetUsers},
      {{'f', 'f', nullptr, "FILE", nullptr, kMany, false,
        "scan, poll: more targets, from a file (blanks or lines;\n# comments)"},
       SetTargetFile},
      {{'i', 'i', nullptr, "SECONDS", nullptr, Only(Command::Poll), false,
        "poll: start a round every SECONDS (default: one round)"},
       SetInterval},
      {{kRounds, 0, "rounds", "N", nullptr, Only(Command::Poll), false,
        "poll with -i: stop after N rounds (default: until Ctrl-C)"},
       SetRounds},
      {{kRate, 0, "rate", "N|unlimited", "100; diagnose 50", kMany | Only(Command::Diagnose), false,
        "scan, poll, diagnose: requests per second at most, polite on a\n"
        "real network; unlimited: as fast as the network takes them\n"
        "(for a lab or a benchmark)"},
       SetRate},
      {{kRatePerTarget, 0, "rate-per-target", "N", nullptr, kMany, false,
        "scan, poll: requests per second to one agent at most\n(default: no limit)"},
       SetRatePerTarget},
      {{kWindow, 0, "window", "N", nullptr, kMany, false,
        "scan, poll: requests in flight at most (default: what the\n"
        "rate and the timeout need, at most 65536)"},
       SetWindow},
      {{kDryRun, 0, "dry-run", nullptr, nullptr, kMany, false,
        "scan, poll: list and count the targets, send nothing"},
       SetDryRun},
      {{kYesAll, 0, "yes-all", nullptr, nullptr, kMany, false,
        "scan, poll: go on with more than 65536 targets (a /16)"},
       SetYesAll},
      {{kMaxObjects, 0, "max-objects", "N", kTableMaxDefault.c_str(),
        kWalks | Only(Command::Table) | Only(Command::Record), false,
        "walks, table and record: stop after N objects, say so and\n"
        "exit with status 1 (0: no limit; table holds its rows in memory)"},
       SetMaxObjects},
      {{'o', 'o', "output", "FILE", nullptr, Only(Command::Record), false,
        "record: the recording's file (.snmprec lines; - for standard\noutput)"},
       SetOutputFile},
      {{kFrom, 0, "from", "FILE", nullptr, Only(Command::Record), false,
        "record: read a walk's output (-On, with or without -Oe -Ox),\n"
        "the --json output or a .snmprec file instead of an agent"},
       SetFromFile},
      {{kData, 0, "data", "DIR|FILE", nullptr, Only(Command::Simulate), false,
        "simulate: recordings (.snmprec files, or a folder of them);\n"
        "each answers the community or version-3 context of its name\n"
        "without .snmprec (the empty context: the only recording, or\n"
        "public.snmprec); a subfolder named by an address holds the\n"
        "recordings of the device at that address alone"},
       SetData},
      {{kCounterRate, 0, "counter-rate", "N", nullptr, Only(Command::Simulate), false,
        "simulate: Counter32 and Counter64 objects grow by N a second"},
       SetCounterRate},
      {{kErrorObject, 0, "error", "OID=STATUS", nullptr, Only(Command::Simulate), false,
        "simulate: answer a request for OID with this error status\n"
        "(tooBig, genErr, ... or its number)"},
       SetErrorObject},
      {{kOutOfOrder, 0, "out-of-order", "OID", nullptr, Only(Command::Simulate), false,
        "simulate: a GETNEXT of OID goes back to the first object\n"
        "(for a manager's check of walks that do not end)"},
       SetOutOfOrder},
      {{kDelay, 0, "delay", "MS", nullptr, Only(Command::Simulate), false,
        "simulate: hold every answer back MS milliseconds (the\n"
        "other requests are answered meanwhile)"},
       SetDelay},
      {{kDrop, 0, "drop", "PERCENT", nullptr, Only(Command::Simulate), false,
        "simulate: leave this share of the answers unsent, at random"},
       SetDrop},
      {{kReadOnly, 0, "read-only", nullptr, nullptr, Only(Command::Simulate), false,
        "simulate: refuse every SET (otherwise a SET of the recorded\n"
        "type is kept in memory)"},
       SetReadOnly},
      {{kDeadline, 0, "deadline", "SECONDS", "30", Only(Command::Diagnose), false,
        "diagnose: the whole check-up ends by then; each request waits\n"
        "-t and is tried at most 3 times"},
       SetDeadline},
      {{kMaxRequests, 0, "max-requests", "N", "300", Only(Command::Diagnose), false,
        "diagnose: send at most N requests (also at most 50 a second:\n"
        "--rate)"},
       SetMaxRequests},
      {{kWriteTest, 0, "write-test", nullptr, nullptr, Only(Command::Diagnose), false,
        "diagnose: also SET sysContact.0 to the value it has"},
       SetWriteTest},
      {{kWriteObject, 0, "write-object", "OID", nullptr, Only(Command::Diagnose), false,
        "diagnose: the write test sets OID (to the value it has)\ninstead of sysContact.0"},
       SetWriteObject},
      {{kAnonymize, 0, "anonymize", nullptr, nullptr, Only(Command::Record), false,
        "record: replace addresses, MAC addresses, names, serial\n"
        "numbers and descriptions by consistent stand-ins"},
       SetAnonymize},
      {{'h', 'h', "help", nullptr, nullptr, kAllCommands, false, "print this help"}, Ignore},
      {{'V', 'V', "version", nullptr, nullptr, kAllCommands, false, "print the version"}, Ignore},
  };
  return kRows;
}

const std::vector<Letter>& Letters() {
  // A letter may have several rows with different meanings: -Ci belongs to the walks and, with
  // another setter, to table, while -Cf takes a separator for table and nothing for get and next.
  // Rows with the same letter must not share a command, because ApplyLetters would use the last
  // one that matches.
  static const std::vector<Letter> kLetters = {
      {{'C', 'n', "N", Only(Command::Bulk), "bulk: non-repeaters (default 0)"}, SetNonRepeaters},
      {{'C', 'r', "N",
        Only(Command::Bulk) | Only(Command::BulkWalk) | Only(Command::Table) |
            Only(Command::Record),
        "bulk, bulkwalk, table, record: max-repetitions (default 10;\nbulkwalk and record 25)"},
       SetMaxRepetitions},
      {{'C', 'c', nullptr, kWalks, "walks: go on when the agent returns identifiers out of order"},
       SetNonIncreasing},
      {{'C', 'i', nullptr, kWalks, "walks: read the root itself first"}, SetIncludeStart},
      {{'C', 'p', nullptr, kWalks, "walks: print the number of objects found at the end"},
       SetPrintCount},
      {{'C', 'I', nullptr, kWalks, "walks: do not read the root when nothing lies under it"},
       SetNoLeafGet},
      {{'C', 'i', nullptr, Only(Command::Table), "table: an index column first"}, SetTableIndex},
      {{'C', 'f', "SEP", Only(Command::Table), "table: SEP between fields, no padding"},
       SetSeparator},
      {{'C', 'f', nullptr, Only(Command::Get) | Only(Command::Next),
        "get, next: when the agent names an object that failed, stop\n"
        "there (default: ask again without it and print the rest)"},
       SetNoRetry},
      {{'T', 'd', nullptr, Only(Command::Translate), "translate: the definition of the object"},
       SetDetails},
  };
  return kLetters;
}

// A short option and its long form share one id, so "-o" and "--output" find the same row. The
// pointer stays valid, as the table is static and constant.
const Row* RowById(int id) {
  for (const Row& r : Rows())
    if (r.Info.Id == id) return &r;
  return nullptr;
}

// "-v", "--count", "-h, --help".
std::string OptionName(const OptionRow& r) {
  // The letter is preferred when there is one. Long is read when Letter is 0, so a row has to have
  // at least one of the two.
  return r.Letter != 0 ? std::string("-") + r.Letter : std::string("--") + r.Long;
}

// "get", "walk and bulkwalk", "bulk, bulkwalk and table".
std::string NamesOf(CommandSet set) {
  std::vector<std::string> names;
  for (const CommandSyntax& c : AllCommands())
    if ((set & Only(c.Cmd)) != 0) names.push_back(c.Name);
  std::string text;
  // The test for the first name precedes the one for the last, so a single name comes out without
  // "and".
  for (size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}

// Whether the argument at hand is read as it is, never as an option: a
// negative number ("-5", "-.5"), and the values of set and the notifications.
// command is the command given so far (null: none yet, or not a command),
// positionals the number of positional arguments read so far.
bool TakenAsIs(const char* arg, const CommandSyntax* command, size_t positionals) {
  // No option is a digit or a point, so this costs no option its meaning. It works at any place on
  // the line, before the command is known.
  if (arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.')) return true;
  if (command == nullptr || command->IsValueSlot == nullptr || command->NoHost) return false;
  // Two positionals, the command and HOST, come before index 0. With set, HOST, an OID and i
  // already read there are 4, and 4 - 2 = 2 is a value place, so even "-v" would be stored there
  // as text.
  return positionals >= 2 && command->IsValueSlot(positionals - 2);
}

// Whether a letter of -C or -T that ends its cluster takes the next argument
// as its value: it does when the command given (or, before the command, some
// command) reads a value for it, unless the next argument is a command for
// which the letter takes none.
bool TakesNextArgument(char option, char letter, const CommandSyntax* command, const char* next) {
  // Looked up while the command is still open, as in "-Cf get HOST OID": f reads a separator for
  // table, but the next word is a command for which it takes none, so get must not be swallowed as
  // the separator.
  const CommandSyntax* nextCommand = command == nullptr ? FindCommand(next) : nullptr;
  for (const Letter& l : Letters()) {
    // Rows without an argument are passed over, so a flag such as -Cp leaves the next word alone.
    if (l.Info.Option != option || l.Info.Letter != letter || l.Info.Arg == nullptr) continue;
    if (command != nullptr && (l.Info.Commands & Only(command->Cmd)) == 0) continue;
    if (nextCommand != nullptr && (l.Info.Commands & Only(nextCommand->Cmd)) == 0) continue;
    // One row that takes a value under the known conditions is enough. Before the command is known
    // this is a guess, and ApplyLetters checks the letter against the command later.
    return true;
  }
  return false;
}

// The letters of a -C or -T, read for the command.
std::string ApplyLetters(char option, const std::string& value, Command cmd, Options& o) {
  // Letters are applied one by one, so flags can be joined and a letter with a value can close the
  // cluster: for bulkwalk, "pr20" sets the count flag and then the repetitions to 20.
  for (size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    const Letter* found = nullptr;
    CommandSet elsewhere = 0;
    for (const Letter& l : Letters()) {
      if (l.Info.Option != option || l.Info.Letter != c) continue;
      // Gathers the commands of the letter's rows, which separates two errors: an empty set means
      // that no row has the letter, and a set without cmd means that it belongs to other commands.
      elsewhere |= l.Info.Commands;
      if ((l.Info.Commands & Only(cmd)) != 0) found = &l;
    }
    if (elsewhere == 0) {
      std::string known;
      for (const Letter& l : Letters()) {
        // A letter with several rows is listed once, with the argument of its first row.
        if (l.Info.Option != option || known.find(l.Info.Letter) != std::string::npos) continue;
        if (!known.empty()) known += ", ";
        known += l.Info.Letter;
        if (l.Info.Arg != nullptr) known += std::string(" ") + l.Info.Arg;
      }
      return std::string("unknown letter '") + c + "' in -" + option + " (use " + known + ")";
    }
    if (found == nullptr)
      return std::string("option -") + option + c + " is for " + NamesOf(elsewhere) + " only";
    std::string error;
    if (found->Info.Arg != nullptr) {
      // The value is the rest of the letters (the parser has put the next
      // argument there when they ended with this letter).
      error = found->Apply(value.substr(k + 1), o);
      // The value used up the rest of the text, so the loop must end; otherwise its characters
      // would be read as letters.
      k = value.size();
    } else {
      error = found->Apply({}, o);
    }
    if (!error.empty()) return error;
  }
  return {};
}

std::string HelpLine(const std::string& head, const char* help, const char* defaultText) {
  // The help text starts in column 20, and the width is considered just for placing the default.
  // The lines of the help are broken by hand in the tables.
  const size_t column = 20, width = 80;
  std::string text = help != nullptr ? help : "";
  if (defaultText != nullptr) {
    // On the last line when it fits there, else on a line of its own.
    const std::string note = std::string("(default ") + defaultText + ")";
    // The length of what follows the last line break, or of the whole text when there is none. For
    // -v that is 16, and 20 + 16 + 1 + 11 for "(default 1)" is 48, so the note stays on the line.
    const size_t lastLine =
        text.size() - (text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    text += column + lastLine + 1 + note.size() <= width ? " " + note : "\n" + note;
  }
  std::string out = "  " + head;
  // With the two leading blanks a head of up to 16 characters leaves at least two blanks before
  // the help. "--rate-per-target N" has 19, so its help starts on the next line.
  if (out.size() + 2 > column) {
    out += '\n';
    out += std::string(column, ' ');
  } else {
    out += std::string(column - out.size(), ' ');
  }
  for (char c : text) {
    out += c;
    // Indents the lines after the first, including the one a default may have added above.
    if (c == '\n') out += std::string(column, ' ');
  }
  return out + '\n';
}

}  // namespace

const std::vector<OptionRow>& OptionTable() {
  // Built on the first call from Rows, so the public table cannot drift from the one the parser
  // uses. The rows are copied, while their texts still point to static storage.
  static const std::vector<OptionRow> kTable = [] {
    std::vector<OptionRow> table;
    for (const Row& r : Rows()) table.push_back(r.Info);
    return table;
  }();
  return kTable;
}

const std::vector<LetterRow>& LetterTable() {
  // Made in the same way as OptionTable, from the rows of Letters and without their setters.
  static const std::vector<LetterRow> kTable = [] {
    std::vector<LetterRow> table;
    for (const Letter& l : Letters()) table.push_back(l.Info);
    return table;
  }();
  return kTable;
}

std::string CommandNames() {
  std::string names;
  for (const CommandSyntax& c : AllCommands())
    names += (names.empty() ? "" : ", ") + std::string(c.Name);
  return names;
}

std::string UsageText() {
  std::string text =
      "usage: kelvast-snmp COMMAND [options] HOST ARGS...\n"
      "       kelvast-snmp scan|poll [options] TARGET... [OID...]\n"
      "  (options may also follow COMMAND and HOST; -- ends them)\n"
      "\n"
      "commands:\n";
  for (const CommandSyntax& c : AllCommands()) {
    text += "  " + std::string(c.Name) + " " + c.Synopsis + "\n";
    text += "      " + std::string(c.Summary) + "\n";
  }
  text +=
      "\n"
      "HOST is [udp:|udp6:]NAME-OR-ADDRESS[:PORT], IPv6 addresses in brackets when a\n"
      "port follows: 127.0.0.1, agent.example:1161, [::1]:1161, udp6:[fe80::1%eth0]\n"
      "\n"
      "TARGET (scan, poll) is a HOST, or a range of IPv4 addresses with an optional\n"
      "udp: and :PORT: 10.0.0.1-200 (last octet), 10.0.0.1-10.0.3.255, 192.0.2.0/24.\n"
      "The OIDs follow the targets (an OID that is also a dotted quad needs a leading\n"
      "dot; sysDescr.0 is an OID, a bare word a host). Targets given twice are asked\n"
      "once; multicast (224/4), reserved (240/4) and 0/8 addresses are skipped, and\n"
      "more than 65536 targets need --yes-all. scan prints one line per target that\n"
      "answers, ADDRESS [COMMUNITY] OID = TYPE: value; ...; poll one per target and\n"
      "round. At the end, and on Ctrl-C or SIGTERM, the totals go to standard error.\n"
      "\n"
      "set and trap values: TYPE is one of\n"
      "  i INTEGER    u unsigned (Gauge32)  c Counter32   g Gauge32   t TimeTicks\n"
      "  a IpAddress  o OID                 s string      x hex string\n"
      "\n"
      "options:\n";
  // Options, letters and commands are taken from the tables, so a new row shows up here by itself;
  // the text about targets, value types and exit status is fixed and has to be kept up by hand.
  for (const Row& r : Rows()) {
    const OptionRow& o = r.Info;
    // A row without help has its letters listed in its place, so -C and -T appear where they stand
    // in the table. The row itself prints nothing.
    if (o.Help == nullptr) {
      // -C and -T: one line per letter.
      for (const Letter& l : Letters()) {
        if (l.Info.Option != o.Letter) continue;
        std::string head = std::string("-") + l.Info.Option + l.Info.Letter;
        if (l.Info.Arg != nullptr) head += std::string(" ") + l.Info.Arg;
        text += HelpLine(head, l.Info.Help, nullptr);
      }
      continue;
    }
    std::string head = OptionName(o);
    if (o.Letter != 0 && o.Long != nullptr) head += std::string(", --") + o.Long;
    if (o.Arg != nullptr) head += std::string(" ") + o.Arg;
    text += HelpLine(head, o.Help, o.Default);
  }
  text +=
      "\n"
      "exit status: 0 answer without error (scan: some target answered; poll: every\n"
      "request answered without error); 1 no answer (timeout, unreachable or\n"
      "unresolvable host, undecodable reply); 2 usage error; 3 the agent answered\n"
      "with an error.\n";
  return text;
}

ParsedCommandLine ParseCommandLine(std::vector<std::string> args, const char* envPassword,
                                   const char* envPrivPassword) {
  ParsedCommandLine result;
  Options& o = result.Opts;

  // getopt_long's tables, from the option table. The leading '-' hands the
  // other arguments over in their order, ':' reports a missing value.
  std::string shortOptions = "-:";
  // getopt_long also accepts an unambiguous beginning of a long name, such as --dead for
  // --deadline, so a new name can make a shortened form ambiguous that worked before.
  std::vector<option> longOptions;
  for (const Row& r : Rows()) {
    if (r.Info.Letter != 0) {
      // A colon after a letter tells getopt that it takes a value: the string begins "-:v:c:p:",
      // while -d stands without one.
      shortOptions += r.Info.Letter;
      if (r.Info.Arg != nullptr) shortOptions += ':';
    }
    if (r.Info.Long != nullptr)
      longOptions.push_back(option{r.Info.Long,
                                   r.Info.Arg != nullptr ? required_argument : no_argument, nullptr,
                                   r.Info.Id});
  }
  // The row of zeros is how getopt_long finds the end of the table.
  longOptions.push_back(option{nullptr, 0, nullptr, 0});
  // getopt expects the program's name at index 0. It shifts the arguments by one, so args[k] is
  // argv[k + 1].
  std::string programName = "kelvast-snmp";
  std::vector<char*> argv{programName.data()};
  // These pointers lead into the strings of args, so args must not be changed or moved from while
  // getopt runs.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The closing null pointer is not counted.
  const int argc = static_cast<int>(argv.size()) - 1;

  // An option as it was read and not yet applied. Option points into the static table, and Value
  // is a copy that does not depend on argv.
  struct Given {
    const Row* Option;
    std::string Value;
  };
  std::vector<Given> given;
  // COMMAND, HOST, ARGS...: their places in argv, which getopt leaves in
  // their order (the leading "-" of the short options); the strings are
  // moved out of args once getopt is done with them.
  std::vector<int> positionalAt;
  // The command of the first positional argument, looked up once.
  const CommandSyntax* givenCommand = nullptr;
  const auto addPositional = [&](int at) {
    positionalAt.push_back(at);
    // The first positional fixes the command, and from then on TakenAsIs and TakesNextArgument go
    // by it. It stays null when the word is no command, which is reported after the loop.
    if (positionalAt.size() == 1) givenCommand = FindCommand(argv[at]);
  };
  // Keeps getopt from printing messages of its own; errors are returned through Fail instead.
  opterr = 0;
  // getopt keeps its place in global variables, so without this a second call in one process would
  // go on where the last one ended. For the same reason two threads must not parse at once.
  optind = 0;  // starts getopt afresh
  for (;;) {
    // Asked before getopt sees the argument, since getopt would read "-5" as an option. On the
    // first pass optind is still 0, the signal to start afresh, and argv[0] is the program's name,
    // so the test is left out.
    if (optind > 0 && optind < argc && TakenAsIs(argv[optind], givenCommand, positionalAt.size())) {
      addPositional(optind++);
      continue;
    }
    const int id =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (id == -1) break;
    if (id == 1) {
      // getopt returns 1 for an argument that is no option and has already stepped past it, hence
      // the - 1.
      addPositional(optind - 1);
      continue;
    }
    if (id == '?') {
      // For an unknown short option optopt holds the letter. For an unknown long one it is 0, and
      // the name is taken from argv up to the equals sign, so "--cuont=5" is reported as --cuont.
      if (optopt != 0) return Fail(std::string("unknown option -") + static_cast<char>(optopt));
      const std::string text = argv[optind - 1];
      return Fail("unknown option " + text.substr(0, text.find('=')));
    }
    // For a missing value getopt returns ':' and leaves the option's id in optopt, so the row is
    // looked up by that.
    const Row* row = RowById(id == ':' ? optopt : id);
    if (row == nullptr) return Fail("unknown option");
    if (id == ':') return Fail("option " + OptionName(row->Info) + " needs a value");
    // Help ends the parsing at once. Options read before it have not been applied, so a bad value
    // among them does not stand in the way, and no command is needed.
    if (id == 'h') {
      result.What = ParsedCommandLine::Kind::Help;
      return result;
    }
    if (id == 'V') {
      result.What = ParsedCommandLine::Kind::Version;
      return result;
    }
    std::string value = optarg != nullptr ? optarg : "";
    if ((id == 'C' || id == 'T') && !value.empty() && optind < argc &&
        TakesNextArgument(static_cast<char>(id), value.back(), givenCommand, argv[optind])) {
      // "-Cr 20": the letter's value is the next argument.
      bool valueGiven = false;
      // An earlier letter with a value has already claimed the rest of the cluster: in "-Cfr" the
      // r is the separator of f, so the next argument must not be taken for it.
      for (size_t k = 0; k + 1 < value.size() && !valueGiven; ++k)
        for (const Letter& l : Letters())
          if (l.Info.Option == id && l.Info.Letter == value[k] && l.Info.Arg != nullptr)
            valueGiven = true;
      // The value is joined to the letters, so that "-Cr 20" reaches ApplyLetters as "r20", the
      // same as "-Cr20".
      if (!valueGiven) value += argv[optind++];
    }
    given.push_back(Given{row, std::move(value)});
  }
  // What follows "--" is positional, however it begins.
  for (int k = optind; k < argc; ++k) addPositional(k);
  std::vector<std::string> positional;
  positional.reserve(positionalAt.size());
  // getopt is done, so the strings can be moved out. The - 1 undoes the shift made by the
  // program's name in argv.
  for (int at : positionalAt) positional.push_back(std::move(args[static_cast<size_t>(at) - 1]));

  if (positional.empty()) return Fail("no command given");
  const CommandSyntax* command = givenCommand;
  // Reported before the options are applied, since they cannot be judged without a command.
  if (command == nullptr)
    return Fail("unknown command '" + positional[0] + "' (use " + CommandNames() + ")");
  o.Cmd = command->Cmd;
  o.CommandName = command->Name;

  // The options in their order; those that do not belong to the command are
  // most likely a mistake (a forgotten -v 3, say), so they are refused rather
  // than ignored.
  bool seen[512] = {};
  for (const Given& g : given) {
    const OptionRow& info = g.Option->Info;
    if ((info.Commands & Only(o.Cmd)) == 0)
      return Fail("option " + OptionName(info) + " is for " + NamesOf(info.Commands) + " only");
    // Indexed by option id, so the array has to be larger than the highest one; kWriteObject is
    // 281. It records that an option was given even when its value is empty, which the value in o
    // could not show.
    seen[info.Id] = true;
    // -C and -T need the command to choose among rows with the same letter, so they bypass the
    // setter in their own row.
    const std::string error = info.Letter == 'C' || info.Letter == 'T'
                                  ? ApplyLetters(info.Letter, g.Value, o.Cmd, o)
                                  : g.Option->Apply(g.Value, o);
    if (!error.empty()) return Fail(error);
  }

  // table holds its rows in memory: a bound unless one is given.
  if (!o.MaxObjectsGiven && o.Cmd == Command::Table) o.MaxObjects = kTableMaxObjects;

  const bool listen = o.Cmd == Command::Listen;
  // listen and simulate answer where they are bound, not to a host.
  const bool serves = listen || o.Cmd == Command::Simulate;
  const bool v3 = o.Version == SnmpVersion::V3;
  size_t first = 1;  // the first argument after HOST
  // translate asks no agent, and scan and poll read their targets themselves, so first stays 1 and
  // the arguments after the command are handed on untouched.
  if (command->NoHost || command->ManyTargets) {
    if (o.Port.empty()) o.Port = command->DefaultPort;
  } else {
    const bool haveHost = positional.size() > 1;
    // record --from reads a file instead of an agent.
    const bool fromFile = o.Cmd == Command::Record && !o.FromFile.empty();
    if (!haveHost && !serves && !fromFile) return Fail("no host given");
    if (haveHost && fromFile) return Fail("record --from reads a file: no host with it");
    const std::string hostText = haveHost ? positional[1] : std::string();
    // Without a host the arguments start right after the command, as in "record --from FILE" or a
    // bare "listen".
    first = haveHost ? 2 : 1;
    Target target;
    std::string error;
    if (!haveHost) {
      target.Host = "0.0.0.0";  // listen, simulate: every IPv4 address
    } else if (serves && IsListenPort(hostText)) {
      // listen, simulate: "1162", "udp:1162", "udp6:1162": a port on every address.
      target.Ipv6Only = hostText.rfind("udp6:", 0) == 0;
      target.Host = target.Ipv6Only ? "::" : "0.0.0.0";
      // With no colon find returns npos, and npos + 1 is 0, so "1162" is taken whole; for
      // "udp6:1162" the part after the colon remains.
      target.Port = hostText.substr(hostText.find(':') + 1);
    } else {
      if (hostText.empty()) return Fail("the host name is empty");
      if (!ParseTarget(hostText, target, error)) return Fail(error);
    }
    o.Host = target.Host;
    o.Ipv6Only = target.Ipv6Only;
    // The same port given twice is accepted. The two are compared as text.
    if (!target.Port.empty() && !o.Port.empty() && target.Port != o.Port)
      return Fail("two ports given: " + target.Port + " in the target and " + o.Port + " by -p");
    // A port in the target comes first, then -p, then the command's own default, so o.Port is not
    // empty for a command with a default.
    o.Port = !target.Port.empty() ? target.Port : !o.Port.empty() ? o.Port : command->DefaultPort;
  }
  // The strings are moved, so positional must not be read for these arguments from here on. Oids
  // and Bindings are not filled in here.
  o.Arguments.assign(
      std::make_move_iterator(positional.begin() + static_cast<std::ptrdiff_t>(first)),
      std::make_move_iterator(positional.end()));

  // listen and simulate take every version at once, and their users with
  // these options.
  for (const Given& g : given)
    if (g.Option->Info.Version3 && !v3 && !serves)
      return Fail("option " + OptionName(g.Option->Info) + " is for version 3 only (add -v 3)");
  // listen and simulate take a version-3 user (besides the users file) when
  // one is named.
  const bool servedUser =
      serves && (!o.User.empty() || seen['l'] || seen['a'] || seen['A'] || seen['x'] || seen['X']);
  // diagnose in version 3 without a user checks what needs none.
  const bool noUser = o.Cmd == Command::Diagnose && o.User.empty() && !seen['l'];
  // The user and the passphrases are checked for version 3 towards an agent, and for listen and
  // simulate when an option describes a user. translate needs none, nor does diagnose with neither
  // a user nor a level.
  if ((v3 && !serves && !command->NoHost && !noUser) || servedUser) {
    if (o.User.empty()) return Fail("version 3 needs a user name (-u USER)");
    // The environment is consulted when the option is absent, not when its value is empty: -A ''
    // counts as given and is then refused as missing at a level that authenticates. A null pointer
    // stands for an unset variable.
    if (!seen['A']) o.Password = envPassword != nullptr ? envPassword : "";
    if (!seen['X']) o.PrivPassword = envPrivPassword != nullptr ? envPrivPassword : "";
    if (auto error = CheckPassphrases(o.Level, o.Password, o.PrivPassword); !error.empty())
      return Fail(error);
  }
  result.What = ParsedCommandLine::Kind::Run;
  return result;
}

std::string CheckRequestSize(const Options& o) {
  // Found again by name, so CommandName must be set as ParseCommandLine leaves it; with an unknown
  // name nothing is checked. Call this after Oids and Bindings are filled, or the size covers
  // little more than the header.
  const CommandSyntax* command = FindCommand(o.CommandName);
  if (command == nullptr || command->NoHost || command->ManyTargets || o.Cmd == Command::Listen)
    return {};
  // What cannot go in one datagram is refused before anything is sent.
  const size_t size = RequestSize(o);
  // A request of exactly kMaxDatagram bytes still passes. For version 3 the size includes an
  // allowance of 128 bytes, so a request close to the limit can be refused although it might have
  // fitted.
  if (size > kMaxDatagram)
    return "the request would take " + std::to_string(size) +
           " bytes, more than one UDP datagram holds (" + std::to_string(kMaxDatagram) +
           "); shorten the community or the values";
  return {};
}

}  // namespace kelvast::tools
