#include "cli/options.h"

#include <cctype>
#include <cmath>
#include <cstddef>

#include "cli/commands.h"
#include "cli/oid.h"
#include "cli/target.h"
#include "snmp/asn1util.h"

namespace kelvast::cli {

#ifndef KELVAST_VERSION
#define KELVAST_VERSION "unknown"
#endif

// Unsigned decimal digits only, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // value * 10 + digit > max, asked without overflowing
    if (digit > max || value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Four decimal numbers 0..255 joined by dots.
bool IsDottedQuad(const std::string& text) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.', start);
    if ((i < 3) != (dot != std::string::npos)) return false;
    uint64_t n = 0;
    const std::string piece = text.substr(start, dot == std::string::npos ? dot : dot - start);
    if (piece.size() > 3 || !ParseUnsigned(piece, 255, n)) return false;
    start = dot + 1;
  }
  return true;
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An optional minus sign and decimal digits in the signed 32-bit range.
bool ParseInt32(const std::string& text, int32_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t magnitude = 0;
  if (!ParseUnsigned(negative ? text.substr(1) : text, negative ? 2147483648u : 2147483647u,
                     magnitude))
    return false;
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                        : static_cast<int64_t>(magnitude));
  return true;
}

// Hex digits, two per byte, with blanks or colons allowed between the bytes.
bool HexToBytes(const std::string& text, std::string& bytes) {
  bytes.clear();
  int pending = -1;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if ((c == ' ' || c == ':') && pending < 0)
      continue;
    else
      return false;
    if (pending < 0) {
      pending = digit;
    } else {
      bytes += static_cast<char>(pending * 16 + digit);
      pending = -1;
    }
  }
  return pending < 0;
}

// An engine ID as -e and -E take it: hex digits, optionally after "0x".
bool ParseEngineId(const std::string& text, std::string& bytes) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  if (digits.empty() || digits.find_first_of(" :") != std::string::npos) return false;
  return HexToBytes(digits, bytes) && bytes.size() >= 5 && bytes.size() <= 32;
}

// Seconds with an optional fraction ("1", "0.5", ".25"), at least 1 ms.
bool ParseSeconds(const std::string& text, int32_t& ms) {
  if (text.empty() || text.size() > 16) return false;
  double value = 0;
  double scale = 0;
  bool digits = false;
  for (char c : text) {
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
  const double rounded = std::round(value * 1000);
  if (!digits || rounded < 1 || rounded > 2147483647) return false;
  ms = static_cast<int32_t>(rounded);
  return true;
}

// The options that take a value: every single letter below and -O, -C.
bool TakesValue(char letter) {
  switch (letter) {
    case 'v':
    case 'c':
    case 'p':
    case 't':
    case 'r':
    case 'u':
    case 'l':
    case 'a':
    case 'A':
    case 'x':
    case 'X':
    case 'e':
    case 'E':
    case 'n':
    case 'O':
    case 'C':
    case 'm':
    case 'M':
    case 'T':
      return true;
    default:
      return false;
  }
}

// The letters that take no value.
bool IsFlag(char letter) {
  return letter == 'h' || letter == 'V' || letter == 'd';
}

// listen's address as a port alone: digits after an optional udp: or udp6:.
bool IsListenPort(const std::string& text) {
  const size_t colon = text.find(':');
  const std::string prefix = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (prefix != "" && prefix != "udp" && prefix != "udp6") return false;
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

// "-x" for the letter x.
std::string Dashed(char letter) {
  std::string text = "-";
  text += letter;
  return text;
}

ParsedCommandLine Fail(std::string message) {
  ParsedCommandLine r;
  r.What = ParsedCommandLine::Kind::Error;
  r.Error = std::move(message);
  return r;
}

// Whether an argument is an option: a dash and a letter (or a second dash).
// "-5" and "-" are values.
bool LooksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

// The size of the message the command would send first, for the check that
// it fits in one datagram: the record of the request with every binding.
size_t RequestSize(const Options& o) {
  TSNMPRec rec;
  rec.Version = o.Version == SnmpVersion::V3 ? SnmpVersion::V3 : o.Version;
  rec.Community = o.Community;
  rec.PDUType = o.Cmd == Command::Trap ? PduType::Trap : PduType::GetRequest;
  rec.UserName = o.User;
  rec.ContextName = o.Context;
  rec.ContextEngineID = o.ContextEngineId;
  rec.OldTrapEnterprise = o.Enterprise;
  rec.OldTrapHost = "0.0.0.0";
  for (const std::string& oid : o.Oids) rec.AddVariable(oid, std::string(), 5);
  for (const SendBinding& b : o.Bindings) rec.AddVariable(b.Oid, b.Value, b.Tag);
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
  OidArcs arcs;
  if (!ParseUserOid(oid, arcs, error)) return false;
  binding.Oid = OidRecordText(arcs);
  uint64_t number = 0;
  int32_t integer = 0;
  if (type == "i") {
    if (!ParseInt32(value, integer)) {
      error = "not an INTEGER (-2147483648 to 2147483647): " + value;
      return false;
    }
    binding.Tag = BerTag::Integer;
    binding.Value = std::to_string(integer);
  } else if (type == "u" || type == "g" || type == "c" || type == "t") {
    if (!ParseUnsigned(value, UINT32_MAX, number)) {
      error = "not an unsigned 32-bit number (0 to 4294967295): " + value;
      return false;
    }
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
    binding.Value = value;
  } else if (type == "o") {
    OidArcs valueArcs;
    if (!ParseUserOid(value, valueArcs, error)) return false;
    binding.Tag = BerTag::ObjectId;
    binding.Value = OidRecordText(valueArcs);
  } else if (type == "s") {
    binding.Tag = BerTag::OctetString;
    binding.Value = value;
  } else if (type == "x") {
    if (!HexToBytes(value, binding.Value)) {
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
  static const std::pair<const char*, PrivProtocol> kNames[] = {
      {"des", PrivProtocol::DES},       {"aes", PrivProtocol::AES},
      {"aes128", PrivProtocol::AES},    {"aes-128", PrivProtocol::AES},
      {"aes192", PrivProtocol::AES192}, {"aes-192", PrivProtocol::AES192},
      {"aes256", PrivProtocol::AES256}, {"aes-256", PrivProtocol::AES256}};
  const std::string name = Lower(text);
  for (const auto& [known, protocol] : kNames)
    if (name == known) {
      priv = protocol;
      return {};
    }
  return "unknown privacy protocol '" + text + "' (use DES, AES, AES-192 or AES-256)";
}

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
  if (!ParseSeconds(text, ms)) return "not a timeout in seconds (such as 1 or 0.5): " + text;
  return {};
}

std::string ReadRetries(const std::string& text, int32_t& retries) {
  uint64_t number = 0;
  if (!ParseUnsigned(text, 100, number)) return "not a number of retries (0 to 100): " + text;
  retries = static_cast<int32_t>(number);
  return {};
}

std::string UsageText() {
  std::string text =
      "usage: kelvast-snmp COMMAND [options] HOST ARGS...\n"
      "  (options may also follow COMMAND and HOST; -- ends them)\n"
      "\n"
      "commands:\n";
  for (const CommandInfo& c : AllCommands()) {
    text += "  " + std::string(c.Name) + " " + c.Synopsis + "\n";
    text += "      " + std::string(c.Summary) + "\n";
  }
  text +=
      "  scan TARGET... [OID...]\n"
      "      many agents at once: who answers, with which community (scan --help)\n"
      "  poll TARGET... OID...\n"
      "      the objects from many agents, once or every -i SECONDS (poll --help)\n";
  text +=
      "\n"
      "HOST is [udp:|udp6:]NAME-OR-ADDRESS[:PORT], IPv6 addresses in brackets when a\n"
      "port follows: 127.0.0.1, agent.example:1161, [::1]:1161, udp6:[fe80::1%eth0]\n"
      "\n"
      "set and trap values: TYPE is one of\n"
      "  i INTEGER    u unsigned (Gauge32)  c Counter32   g Gauge32   t TimeTicks\n"
      "  a IpAddress  o OID                 s string      x hex string\n"
      "\n"
      "options:\n"
      "  -v 1|2c|3         protocol version (default 1)\n"
      "  -c COMMUNITY      community of versions 1 and 2c (default \"meadow\"); listen\n"
      "                    accepts every one given\n"
      "  -p PORT           UDP port of the agent (default 161; 162 for trap, inform\n"
      "                    and listen)\n"
      "  -t SECONDS        wait this long for each answer, fractions allowed (default 1)\n"
      "  -r RETRIES        send the same request again this many times after a\n"
      "                    timeout (default 5)\n"
      "  -u USER           version 3: user name\n"
      "  -l LEVEL          version 3: noAuthNoPriv (default), authNoPriv or authPriv\n"
      "  -a PROTOCOL       version 3: MD5 (default), SHA, SHA-224, SHA-256, SHA-384, SHA-512\n"
      "  -A PASSPHRASE     version 3: authentication passphrase. Better set\n"
      "                    KELVAST_SNMP_PASSWORD instead: the environment keeps it out\n"
      "                    of the process list\n"
      "  -x PROTOCOL       version 3: DES (default), AES, AES-192 or AES-256\n"
      "  -X PASSPHRASE     version 3: privacy passphrase (or KELVAST_SNMP_PRIV_PASSWORD)\n"
      "  -e ENGINEID       version 3: the agent's engine ID, in hex; for trap and\n"
      "                    listen our own (default: one derived from this host)\n"
      "  -E ENGINEID       version 3: the context engine ID, in hex\n"
      "  -n CONTEXT        version 3: the context name\n"
      "  -Cn N             bulk: non-repeaters (default 0)\n"
      "  -Cr N             bulk, bulkwalk, table: max-repetitions (default 10; bulkwalk 25)\n"
      "  -Cc               walks: go on when the agent returns identifiers out of order\n"
      "  -Ci               walks: read the root itself first\n"
      "  -Cp               walks: print the number of objects found at the end\n"
      "  -CI               walks: do not read the root when nothing lies under it\n"
      "  -O LETTERS        output: n numeric identifiers, q no type labels, Q the same\n"
      "                    with \" = \", v values only, x strings in hex, a strings as\n"
      "                    text, t TimeTicks as numbers, f full names, s last names,\n"
      "                    S module and name (default), e enumerations as numbers,\n"
      "                    U no units, b table indexes as numbers\n"
      "  -m MODULES        MIB modules to read besides the built-in names (':'-separated,\n"
      "                    +LIST adds to MIBS, ALL reads every module; MIBS= shows no names)\n"
      "  -M DIRS           directories of MIB files (':'-separated; +DIRS adds to MIBDIRS)\n"
      "  -Td               translate: the definition of the object\n"
      "  -Ci, -Cf SEP      table: an index column first; SEP between fields, no padding\n"
      "  --hex             after each binding, the value's octets as a hex row ($41 $42 ...)\n"
      "  --json            print one JSON array of {oid, name, type, value, hex}; listen:\n"
      "                    one JSON object per notification and line\n"
      "  --count N         listen: stop after N notifications\n"
      "  --buffer SIZE     listen: the receive buffer to ask of the system, in bytes or\n"
      "                    with K, M or G (default 16M); what it drops when the buffer is\n"
      "                    full is counted in the summary\n"
      "  --users FILE      listen: version-3 users, one per line:\n"
      "                      USER LEVEL [AUTH-PROTOCOL PASSPHRASE [PRIV-PROTOCOL PASSPHRASE]]\n"
      "                    such as: ops authPriv SHA-256 \"pass one\" AES secret22\n"
      "                    (# starts a comment, double quotes keep blanks together)\n"
      "  -h, --help        print this help\n"
      "  -V, --version     print the version\n"
      "\n"
      "exit status: 0 answer without error; 1 no answer (timeout, unreachable or\n"
      "unresolvable host, undecodable reply); 2 usage error; 3 the agent answered\n"
      "with an error.\n";
  return text;
}

ParsedCommandLine ParseCommandLine(std::vector<std::string> args, const char* envPassword,
                                   const char* envPrivPassword) {
  ParsedCommandLine result;
  Options& o = result.Opts;
  const CommandInfo* command = nullptr;
  bool haveHost = false;
  std::string hostText;
  bool optionsEnded = false;
  std::vector<std::string> positional;  // after HOST
  // Which options were given, for the checks that depend on the command.
  bool given[128] = {};
  bool givenPassword = false, givenPrivPassword = false;
  std::string cliPassword, cliPrivPassword, portOption;
  std::string walkLetters;  // -C letters that only some commands take

  for (size_t i = 0; i < args.size(); ++i) {
    std::string& arg = args[i];
    const bool valueSlot = command != nullptr && haveHost && command->IsValueSlot != nullptr &&
                           command->IsValueSlot(positional.size());
    if (!optionsEnded && !valueSlot && LooksLikeOption(arg)) {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "-h" || arg == "--help") {
        result.What = ParsedCommandLine::Kind::Help;
        return result;
      }
      if (arg == "-V" || arg == "--version") {
        result.What = ParsedCommandLine::Kind::Version;
        return result;
      }
      if (arg == "--hex") {
        o.Style.HexRow = true;
        continue;
      }
      if (arg == "--json") {
        o.Style.Json = true;
        continue;
      }
      if (arg.rfind("--count", 0) == 0 || arg.rfind("--users", 0) == 0 ||
          arg.rfind("--buffer", 0) == 0) {
        // listen's options: --count N, --users FILE, --buffer SIZE (or with '=').
        const size_t length = arg.rfind("--buffer", 0) == 0 ? 8 : 7;
        const std::string name = arg.substr(0, length);
        std::string value;
        if (arg.size() > length && arg[length] == '=') {
          value = arg.substr(length + 1);
        } else if (arg.size() == length && i + 1 < args.size()) {
          value = args[++i];
        } else {
          return Fail(arg.size() == length ? "option " + name + " needs a value"
                                           : "unknown option " + arg.substr(0, arg.find('=')));
        }
        uint64_t number = 0;
        if (name == "--count") {
          if (!ParseUnsigned(value, UINT32_MAX, number) || number == 0)
            return Fail("--count needs a number 1 or more: " + value);
          o.Count = number;
        } else if (name == "--users") {
          if (value.empty()) return Fail("--users needs a file name");
          o.UsersFile = value;
        } else {
          // Bytes, or K, M or G of them.
          std::string digits = value;
          const char suffix = digits.empty() ? '\0' : digits.back();
          const uint64_t unit = suffix == 'K' || suffix == 'k'   ? uint64_t{1} << 10
                                : suffix == 'M' || suffix == 'm' ? uint64_t{1} << 20
                                : suffix == 'G' || suffix == 'g' ? uint64_t{1} << 30
                                                                 : 1;
          if (unit != 1) digits.pop_back();
          if (!ParseUnsigned(digits, (uint64_t{1} << 30) / unit, number) || number * unit < 4096)
            return Fail(
                "--buffer needs a size from 4096 bytes to 1G (bytes, or a number and K, "
                "M or G): " +
                value);
          o.ReceiveBuffer = static_cast<int>(number * unit);
        }
        continue;
      }
      if (arg[1] == '-') return Fail("unknown option " + arg.substr(0, arg.find('=')));
      const char letter = arg[1];
      if (IsFlag(letter) && arg.size() == 2) continue;  // -d: accepted, no effect
      if (!TakesValue(letter)) return Fail("unknown option " + Dashed(letter));
      std::string value;
      if (arg.size() > 2) {
        value = arg.substr(2);
      } else {
        if (i + 1 >= args.size()) return Fail("option " + Dashed(letter) + " needs a value");
        value = args[++i];
      }
      given[static_cast<unsigned char>(letter)] = true;

      uint64_t number = 0;
      switch (letter) {
        case 'v':
          if (auto error = ReadVersion(value, o.Version); !error.empty()) return Fail(error);
          break;
        case 'c':
          o.Community = value;
          o.Communities.push_back(value);
          break;
        case 'p':
          if (!ParseUnsigned(value, 65535, number) || number == 0)
            return Fail("not a port number (1 to 65535): " + value);
          portOption = std::to_string(number);
          break;
        case 't':
          if (auto error = ReadTimeout(value, o.TimeoutMs); !error.empty()) return Fail(error);
          break;
        case 'r':
          if (auto error = ReadRetries(value, o.Retries); !error.empty()) return Fail(error);
          break;
        case 'u':
          o.User = value;
          break;
        case 'l':
          if (auto error = ReadLevel(value, o.Level); !error.empty()) return Fail(error);
          break;
        case 'a':
          if (auto error = ReadAuthProtocol(value, o.Auth); !error.empty()) return Fail(error);
          break;
        case 'A':
          cliPassword = value;
          givenPassword = true;
          break;
        case 'x':
          if (auto error = ReadPrivProtocol(value, o.Priv); !error.empty()) return Fail(error);
          break;
        case 'X':
          cliPrivPassword = value;
          givenPrivPassword = true;
          break;
        case 'e':
          if (!ParseEngineId(value, o.SecurityEngineId))
            return Fail("not an engine ID (5 to 32 octets in hex): " + value);
          break;
        case 'E':
          if (!ParseEngineId(value, o.ContextEngineId))
            return Fail("not a context engine ID (5 to 32 octets in hex): " + value);
          break;
        case 'n':
          o.Context = value;
          break;
        case 'O': {
          std::string error;
          if (!ApplyOutputLetters(value, o.Style, error)) return Fail(error);
          break;
        }
        case 'C':
          for (size_t k = 0; k < value.size(); ++k) {
            const char c = value[k];
            if (c == 'r' || c == 'n') {
              // The number follows the letter, or comes as the next argument.
              std::string digits = value.substr(k + 1);
              if (digits.empty() && i + 1 < args.size()) digits = args[++i];
              if (!ParseUnsigned(digits, 2147483647, number))
                return Fail(std::string("option -C") + c + " needs a number 0 or more: " + digits);
              (c == 'n' ? o.NonRepeaters : o.MaxRepetitions) = static_cast<int32_t>(number);
              if (c == 'r') o.MaxRepetitionsGiven = true;
              walkLetters += c;
              k = value.size();
            } else if (c == 'f') {
              // table's separator: the rest of the letters, or the next argument.
              std::string separator = value.substr(k + 1);
              if (separator.empty() && i + 1 < args.size()) separator = args[++i];
              if (separator.empty()) return Fail("option -Cf needs a separator");
              o.TableSeparator = separator;
              walkLetters += c;
              k = value.size();
            } else if (c == 'c' || c == 'i' || c == 'p' || c == 'I') {
              if (c == 'c') o.AllowNonIncreasing = true;
              if (c == 'i') o.IncludeStart = true;
              if (c == 'p') o.PrintCount = true;
              if (c == 'I') o.NoLeafGet = true;
              walkLetters += c;
            } else {
              return Fail(std::string("unknown letter '") + c +
                          "' in -C (use r N, n N, c, i, p, I or f SEP)");
            }
          }
          break;
        case 'm':
          o.Mib.HaveModules = true;
          o.Mib.Modules = value;
          break;
        case 'M':
          o.Mib.HaveDirs = true;
          o.Mib.Dirs = value;
          break;
        case 'T':
          for (char c : value) {
            if (c != 'd') return Fail(std::string("unknown letter '") + c + "' in -T (use d)");
            o.Details = true;
          }
          break;
        default:
          break;
      }
      continue;
    }
    if (command == nullptr) {
      command = FindCommand(arg);
      if (command == nullptr) {
        std::string names;
        for (const CommandInfo& c : AllCommands())
          names += (names.empty() ? "" : ", ") + std::string(c.Name);
        return Fail("unknown command '" + arg + "' (use " + names + ")");
      }
      o.Cmd = command->Cmd;
      o.CommandName = command->Name;
      continue;
    }
    if (!haveHost && !command->NoHost) {
      hostText = arg;
      haveHost = true;
      continue;
    }
    positional.push_back(std::move(arg));
  }

  if (command == nullptr) return Fail("no command given");
  // Names typed as identifiers use the MIB files the options name.
  ConfigureNames(o.Mib);
  if (given[static_cast<unsigned char>('T')] && o.Cmd != Command::Translate)
    return Fail("option -T is for translate only");
  if (command->NoHost) {
    std::string error;
    if (!walkLetters.empty()) return Fail(o.CommandName + " takes no -C letters");
    if (!command->TakeArgs(positional, o, error)) return Fail(error);
    result.What = ParsedCommandLine::Kind::Run;
    return result;
  }
  const bool listen = o.Cmd == Command::Listen;
  if (!haveHost && !listen) return Fail("no host given");
  Target target;
  std::string error;
  if (!haveHost) {
    target.Host = "0.0.0.0";  // listen: every IPv4 address
  } else if (listen && IsListenPort(hostText)) {
    // listen: "1162", "udp:1162", "udp6:1162": a port on every address.
    target.Ipv6Only = hostText.rfind("udp6:", 0) == 0;
    target.Host = target.Ipv6Only ? "::" : "0.0.0.0";
    target.Port = hostText.substr(hostText.find(':') + 1);
  } else {
    if (hostText.empty()) return Fail("the host name is empty");
    if (!ParseTarget(hostText, target, error)) return Fail(error);
  }
  o.Host = target.Host;
  o.Ipv6Only = target.Ipv6Only;
  if (!target.Port.empty() && !portOption.empty() && target.Port != portOption)
    return Fail("two ports given: " + target.Port + " in the target and " + portOption + " by -p");
  o.Port = !target.Port.empty()  ? target.Port
           : !portOption.empty() ? portOption
                                 : command->DefaultPort;

  // Options that do not belong to the command or the version are most likely a
  // mistake (a forgotten -v 3, say), so they are refused rather than ignored.
  const bool v3 = o.Version == SnmpVersion::V3;
  if ((!o.UsersFile.empty() || o.Count != 0) && !listen)
    return Fail(std::string(o.Count != 0 ? "--count" : "--users") + " is for listen only");
  if (o.ReceiveBuffer != 0 && !listen) return Fail("--buffer is for listen only");
  // listen takes every version at once, and its users with these options.
  for (char letter : {'u', 'l', 'a', 'A', 'x', 'X', 'e', 'E', 'n'})
    if (given[static_cast<unsigned char>(letter)] && !v3 && !listen)
      return Fail(std::string("option -") + letter + " is for version 3 only (add -v 3)");
  const bool bulk = o.Cmd == Command::Bulk || o.Cmd == Command::BulkWalk;
  const bool walk = o.Cmd == Command::Walk || o.Cmd == Command::BulkWalk;
  for (char c : walkLetters) {
    if (o.Cmd == Command::Table) {
      if (c != 'r' && c != 'i' && c != 'f')
        return Fail(std::string("option -C") + c + " is not for table (use -Ci, -Cf SEP or -Cr N)");
      continue;
    }
    if (c == 'f') return Fail("option -Cf is for table only");
    if ((c == 'r' || c == 'n') && !bulk)
      return Fail(std::string("option -C") + c + " is for bulk and bulkwalk only");
    if (c == 'n' && o.Cmd == Command::BulkWalk) return Fail("option -Cn is for bulk only");
    if (c != 'r' && c != 'n' && !walk)
      return Fail(std::string("option -C") + c + " is for walk and bulkwalk only");
  }

  if (o.Cmd == Command::Table) {
    o.TableIndex = o.IncludeStart;
    o.IncludeStart = false;
  }
  if (!command->TakeArgs(positional, o, error)) return Fail(error);

  // listen takes a version-3 user (besides its users file) when one is named.
  const bool listenUser = listen && (!o.User.empty() || given['l'] || given['a'] || given['A'] ||
                                     given['x'] || given['X']);
  if ((v3 && !listen) || listenUser) {
    if (o.User.empty()) return Fail("version 3 needs a user name (-u USER)");
    o.Password = givenPassword ? cliPassword : (envPassword != nullptr ? envPassword : "");
    o.PrivPassword =
        givenPrivPassword ? cliPrivPassword : (envPrivPassword != nullptr ? envPrivPassword : "");
    if (auto error = CheckPassphrases(o.Level, o.Password, o.PrivPassword); !error.empty())
      return Fail(error);
  }
  if (listen) {
    result.What = ParsedCommandLine::Kind::Run;
    return result;
  }
  // What cannot go in one datagram is refused before anything is sent.
  const size_t size = RequestSize(o);
  if (size > kMaxDatagram)
    return Fail("the request would take " + std::to_string(size) +
                " bytes, more than one UDP datagram holds (" + std::to_string(kMaxDatagram) +
                "); shorten the community or the values");
  result.What = ParsedCommandLine::Kind::Run;
  return result;
}

std::string VersionText() {
  return std::string("kelvast-snmp ") + KELVAST_VERSION + "\n";
}

}  // namespace kelvast::cli
