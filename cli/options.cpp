#include "cli/options.h"

#include <cctype>
#include <cstddef>

#include "cli/oid.h"
#include "snmp/asn1util.h"

namespace kelvast::cli {

#ifndef KELVAST_VERSION
#define KELVAST_VERSION "unknown"
#endif

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Unsigned decimal digits only, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) return false;
  }
  return true;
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

struct CommandName {
  const char* Name;
  Command Cmd;
};
constexpr CommandName kCommands[] = {{"get", Command::Get},   {"next", Command::Next},
                                     {"bulk", Command::Bulk}, {"walk", Command::Walk},
                                     {"set", Command::Set},   {"trap", Command::Trap}};

// The options that take a value.
bool TakesValue(const std::string& name) {
  static const char* const kNames[] = {"-v", "-c", "-p", "-t",           "-u",
                                       "-l", "-a", "-A", "-n",           "-r",
                                       "-e", "-g", "-s", "--agent-addr", "--uptime"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

ParsedCommandLine Fail(std::string message) {
  ParsedCommandLine r;
  r.What = ParsedCommandLine::Kind::Error;
  r.Error = std::move(message);
  return r;
}

}  // namespace

bool MakeBinding(const std::string& oid, const std::string& type, const std::string& value,
                 SendBinding& binding, std::string& error) {
  OidArcs arcs;
  if (!ParseUserOid(oid, arcs)) {
    error = "not an object identifier: " + oid;
    return false;
  }
  binding.Oid = CodecOidText(arcs);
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
    if (!ParseUserOid(value, valueArcs)) {
      error = "not an object identifier: " + value;
      return false;
    }
    binding.Tag = BerTag::ObjectId;
    binding.Value = CodecOidText(valueArcs);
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

std::string UsageText() {
  return "usage: kelvast-snmp COMMAND [options] HOST ARGS...\n"
         "\n"
         "commands:\n"
         "  get  HOST OID...                 read one or more objects\n"
         "  next HOST OID...                 read the object after each OID (GetNext)\n"
         "  bulk [-n N] [-r M] HOST OID...   GetBulk, versions 2c and 3\n"
         "  walk [-r M] HOST [OID]           read a whole subtree (default 1.3.6.1.2.1) with\n"
         "                                   GetNext (version 1) or GetBulk (2c, 3)\n"
         "  set  HOST OID TYPE VALUE...      write objects; TYPE is one of\n"
         "                                     i INTEGER    u unsigned (Gauge32)  c Counter32\n"
         "                                     g Gauge32    t TimeTicks           a IpAddress\n"
         "                                     o OID        s string              x hex string\n"
         "  trap -e OID -g N [-s N] HOST [OID TYPE VALUE]...\n"
         "                                   send a version-1 trap (default port 162)\n"
         "  scan TARGET... [OID...]          ask many agents at once (ranges, CIDR blocks, -f "
         "FILE,\n"
         "                                   several -c): see kelvast-snmp scan --help\n"
         "  poll TARGET... OID...            the OIDs from every target, every -i SECONDS\n"
         "\n"
         "options:\n"
         "  -v 1|2c|3       protocol version (default 1)\n"
         "  -c COMMUNITY    community of versions 1 and 2c (default \"meadow\")\n"
         "  -p PORT         UDP port of the agent (default 161; 162 for trap)\n"
         "  -t MS           wait at most MS milliseconds for each answer (default 5000)\n"
         "  -u USER         version 3: user name\n"
         "  -l LEVEL        version 3: noAuthNoPriv (default) or authNoPriv\n"
         "  -a MD5|SHA      version 3: authentication digest (default MD5)\n"
         "  -A PASSWORD     version 3: password. Better set KELVAST_SNMP_PASSWORD instead:\n"
         "                  the environment keeps it out of the process list\n"
         "  -n N            bulk: non-repeaters (default 0)\n"
         "  -r M            bulk, walk: max-repetitions (default 10)\n"
         "  -e OID          trap: enterprise\n"
         "  -g N            trap: generic trap, 0 to 6\n"
         "  -s N            trap: specific trap (default 0)\n"
         "  --agent-addr IP trap: agent address (default: this machine's address towards HOST)\n"
         "  --uptime TICKS  trap: time stamp in 1/100 s (default: this machine's uptime)\n"
         "  --hex           after each binding, the value's bytes as a hex row ($41 $42 ...)\n"
         "  --json          print one JSON array of {oid, type, value, hex}\n"
         "  -h, --help      print this help\n"
         "  --version       print the version\n"
         "\n"
         "exit status: 0 answer without error; 1 no answer (timeout, unreachable or\n"
         "unresolvable host, undecodable reply); 2 usage error; 3 the agent answered\n"
         "with an error.\n";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const char* envPassword) {
  ParsedCommandLine result;
  Options& o = result.Opts;
  bool haveCommand = false;
  bool haveHost = false;
  bool optionsEnded = false;
  std::vector<std::string> positional;
  // Which options were given, for the checks that depend on the command.
  bool given[128] = {};
  bool givenPassword = false;
  std::string cliPassword;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options come before HOST; everything after it is an argument of the
    // command (an integer value of -5 is no option).
    if (!haveHost && !optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "-h" || arg == "--help") {
        result.What = ParsedCommandLine::Kind::Help;
        return result;
      }
      if (arg == "--version") {
        result.What = ParsedCommandLine::Kind::Version;
        return result;
      }
      if (arg == "--hex") {
        o.Hex = true;
        continue;
      }
      if (arg == "--json") {
        o.Json = true;
        continue;
      }
      std::string name = arg;
      std::string value;
      bool haveValue = false;
      if (arg.rfind("--", 0) == 0) {
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
          name = arg.substr(0, eq);
          value = arg.substr(eq + 1);
          haveValue = true;
        }
      } else if (arg.size() > 2) {
        name = arg.substr(0, 2);
        value = arg.substr(2);
        haveValue = true;
      }
      if (!TakesValue(name)) return Fail("unknown option " + name);
      if (!haveValue) {
        if (i + 1 >= args.size()) return Fail("option " + name + " needs a value");
        value = args[++i];
      }
      if (name.size() == 2) given[static_cast<unsigned char>(name[1])] = true;

      uint64_t number = 0;
      if (name == "-v") {
        if (value == "1")
          o.Version = SnmpVersion::V1;
        else if (value == "2c" || value == "2")
          o.Version = SnmpVersion::V2c;
        else if (value == "3")
          o.Version = SnmpVersion::V3;
        else
          return Fail("unknown version '" + value + "' (use 1, 2c or 3)");
      } else if (name == "-c") {
        o.Community = value;
      } else if (name == "-p") {
        if (!ParseUnsigned(value, 65535, number) || number == 0)
          return Fail("not a port number (1 to 65535): " + value);
        o.Port = std::to_string(number);
      } else if (name == "-t") {
        if (!ParseUnsigned(value, 2147483647, number) || number == 0)
          return Fail("not a timeout in milliseconds (1 or more): " + value);
        o.TimeoutMs = static_cast<int32_t>(number);
      } else if (name == "-u") {
        o.User = value;
      } else if (name == "-l") {
        const std::string level = Lower(value);
        if (level == "noauthnopriv")
          o.Level = TV3Flags::NoAuthNoPriv;
        else if (level == "authnopriv")
          o.Level = TV3Flags::AuthNoPriv;
        else if (level == "authpriv")
          return Fail(
              "security level authPriv is not supported: this tool does not encrypt "
              "(use noAuthNoPriv or authNoPriv)");
        else
          return Fail("unknown security level '" + value + "' (use noAuthNoPriv or authNoPriv)");
      } else if (name == "-a") {
        const std::string mode = Lower(value);
        if (mode == "md5")
          o.Auth = TV3Auth::AuthMD5;
        else if (mode == "sha" || mode == "sha1" || mode == "sha-1")
          o.Auth = TV3Auth::AuthSHA1;
        else
          return Fail("unknown authentication digest '" + value + "' (use MD5 or SHA)");
      } else if (name == "-A") {
        cliPassword = value;
        givenPassword = true;
      } else if (name == "-n" || name == "-r") {
        if (!ParseUnsigned(value, 2147483647, number))
          return Fail("option " + name + " needs a number 0 or more: " + value);
        (name == "-n" ? o.NonRepeaters : o.MaxRepetitions) = static_cast<int32_t>(number);
      } else if (name == "-e") {
        OidArcs arcs;
        if (!ParseUserOid(value, arcs)) return Fail("not an object identifier: " + value);
        o.Enterprise = CodecOidText(arcs);
      } else if (name == "-g") {
        if (!ParseUnsigned(value, 6, number)) return Fail("generic trap must be 0 to 6: " + value);
        o.Generic = static_cast<int32_t>(number);
      } else if (name == "-s") {
        if (!ParseUnsigned(value, 2147483647, number))
          return Fail("specific trap must be 0 to 2147483647: " + value);
        o.Specific = static_cast<int32_t>(number);
      } else if (name == "--agent-addr") {
        if (!IsDottedQuad(value)) return Fail("not an IPv4 address: " + value);
        o.AgentAddr = value;
      } else if (name == "--uptime") {
        if (!ParseUnsigned(value, UINT32_MAX, number))
          return Fail("not a time stamp (0 to 4294967295): " + value);
        o.Uptime = static_cast<uint32_t>(number);
      }
      continue;
    }
    if (!haveCommand) {
      bool known = false;
      for (const CommandName& c : kCommands) {
        if (arg == c.Name) {
          o.Cmd = c.Cmd;
          known = true;
        }
      }
      if (!known)
        return Fail("unknown command '" + arg + "' (use get, next, bulk, walk, set or trap)");
      haveCommand = true;
      continue;
    }
    if (!haveHost) {
      if (arg.empty()) return Fail("the host name is empty");
      o.Host = arg;
      haveHost = true;
      continue;
    }
    positional.push_back(arg);
  }

  if (!haveCommand) return Fail("no command given");
  if (!haveHost) return Fail("no host given");

  // Options that do not belong to the command or the version are most likely a
  // mistake (a forgotten -v 3, say), so they are refused rather than ignored.
  const bool v3 = o.Version == SnmpVersion::V3;
  for (char letter : {'u', 'l', 'a', 'A'})
    if (given[static_cast<unsigned char>(letter)] && !v3)
      return Fail(std::string("option -") + letter + " is for version 3 only (add -v 3)");
  if (given['n'] && o.Cmd != Command::Bulk) return Fail("option -n is for bulk only");
  if (given['r'] && o.Cmd != Command::Bulk && o.Cmd != Command::Walk)
    return Fail("option -r is for bulk and walk only");
  for (char letter : {'e', 'g', 's'})
    if (given[static_cast<unsigned char>(letter)] && o.Cmd != Command::Trap)
      return Fail(std::string("option -") + letter + " is for trap only");
  if ((!o.AgentAddr.empty() || o.Uptime) && o.Cmd != Command::Trap)
    return Fail(std::string(o.AgentAddr.empty() ? "--uptime" : "--agent-addr") +
                " is for trap only");

  switch (o.Cmd) {
    case Command::Get:
    case Command::Next:
    case Command::Bulk:
    case Command::Walk: {
      if (positional.empty() && o.Cmd != Command::Walk) return Fail("no object identifier given");
      if (positional.size() > 1 && o.Cmd == Command::Walk)
        return Fail("walk takes one object identifier, the root of the subtree");
      if (positional.empty()) positional.push_back("1.3.6.1.2.1");
      for (const std::string& text : positional) {
        OidArcs arcs;
        if (!ParseUserOid(text, arcs)) return Fail("not an object identifier: " + text);
        o.Oids.push_back(CodecOidText(arcs));
      }
      if (o.Cmd == Command::Bulk && o.Version == SnmpVersion::V1)
        return Fail("bulk needs version 2c or 3 (add -v 2c)");
      break;
    }
    case Command::Set:
    case Command::Trap: {
      if (positional.empty() && o.Cmd == Command::Set) return Fail("set needs OID TYPE VALUE");
      if (positional.size() % 3 != 0)
        return Fail("bindings come in threes, OID TYPE VALUE; the last one is incomplete");
      for (size_t i = 0; i < positional.size(); i += 3) {
        SendBinding b;
        std::string error;
        if (!MakeBinding(positional[i], positional[i + 1], positional[i + 2], b, error))
          return Fail(error);
        o.Bindings.push_back(b);
      }
      if (o.Cmd == Command::Trap) {
        if (o.Version != SnmpVersion::V1) return Fail("trap sends version-1 traps only");
        if (o.Enterprise.empty()) return Fail("trap needs an enterprise (-e OID)");
        if (!given['g']) return Fail("trap needs a generic trap number (-g 0 to 6)");
      }
      break;
    }
  }

  if (v3) {
    if (o.User.empty()) return Fail("version 3 needs a user name (-u USER)");
    o.Password = givenPassword ? cliPassword : (envPassword != nullptr ? envPassword : "");
    if (o.Level != TV3Flags::NoAuthNoPriv && o.Password.empty())
      return Fail("no password given (-A or KELVAST_SNMP_PASSWORD)");
  }
  if (o.Port.empty()) o.Port = o.Cmd == Command::Trap ? "162" : "161";
  result.What = ParsedCommandLine::Kind::Run;
  return result;
}

std::string VersionText() {
  return std::string("kelvast-snmp ") + KELVAST_VERSION + "\n";
}

}  // namespace kelvast::cli
