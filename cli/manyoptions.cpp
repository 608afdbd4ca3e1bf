#include "cli/manyoptions.h"

#include <cctype>
#include <cstdlib>

#include "cli/oid.h"
#include "cli/options.h"
#include "cli/session.h"

namespace kelvast::cli {

namespace {

ParsedManyCommandLine Fail(std::string message) {
  ParsedManyCommandLine r;
  r.What = ParsedManyCommandLine::Kind::Error;
  r.Error = std::move(message);
  return r;
}

// A positive decimal number of seconds (or per second), like 0.5 or 2.
bool ParseSeconds(const std::string& text, double& value) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && value > 0 && value <= 1e9;
}

// An object identifier rather than a target: a dotted OID that is not also a
// dotted quad (".1.3.6.1" with its leading dot is always an OID), or a name
// with an instance or a module ("sysDescr.0", "SNMPv2-MIB::sysUpTime.0"). A
// bare word stays a host name even where a MIB has an object of that name.
bool IsOidArgument(const std::string& text, OidArcs& arcs) {
  const bool bareWord = text.find_first_not_of("0123456789") != std::string::npos &&
                        text.find('.') == std::string::npos && text.find("::") == std::string::npos;
  if (bareWord) return false;
  if (!ParseUserOid(text, arcs)) return false;
  uint32_t address = 0;
  return text[0] == '.' || !ParseDottedQuad(text, address);
}

bool TakesValue(const std::string& name) {
  static const char* const kNames[] = {"-v",
                                       "-c",
                                       "-p",
                                       "-t",
                                       "-r",
                                       "-u",
                                       "-l",
                                       "-a",
                                       "-A",
                                       "-f",
                                       "-x",
                                       "-X",
                                       "-i",
                                       "--rounds",
                                       "--window",
                                       "--rate",
                                       "--rate-per-target"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

}  // namespace

std::string ManyUsageText() {
  return "usage: kelvast-snmp scan [options] TARGET... [OID...]\n"
         "       kelvast-snmp poll [options] TARGET... OID...\n"
         "\n"
         "  scan  asks every target for sysDescr.0 (or the OIDs given), with every\n"
         "        community given; one line for each target that answers:\n"
         "          ADDRESS [COMMUNITY] OID = TYPE: value; ...\n"
         "  poll  asks every target for the OIDs; one line for each target and round:\n"
         "          [ROUND] ADDRESS OID = TYPE: value; ...   or   ADDRESS timeout|refused|...\n"
         "\n"
         "TARGET: 192.0.2.7, a host name, 10.0.0.1-200 (last octet), 10.0.0.1-10.0.3.255,\n"
         "192.0.2.0/24. The OIDs follow the targets (an OID that is also a dotted quad\n"
         "needs a leading dot; a name with its instance, sysDescr.0, is an OID, a bare\n"
         "word a host). At the end, on standard error: the targets and the\n"
         "totals sent, answered, timed out, refused, dropped as from a wrong address.\n"
         "\n"
         "options:\n"
         "  -v 1|2c|3         protocol version (default 1)\n"
         "  -c COMMUNITY      community; may be given more than once (default \"meadow\")\n"
         "  -p PORT           UDP port of the agents (default 161)\n"
         "  -t SECONDS        wait for each answer (default 1)\n"
         "  -r RETRIES        sends after the first, same request-id (default 1)\n"
         "  -u USER           version 3: user name\n"
         "  -l LEVEL          version 3: noAuthNoPriv (default), authNoPriv or authPriv\n"
         "  -a DIGEST         version 3: MD5 (default), SHA, SHA-224, SHA-256, SHA-384, SHA-512\n"
         "  -A PASSWORD       version 3: authentication password (better: KELVAST_SNMP_PASSWORD)\n"
         "  -x CIPHER         version 3: DES or AES (default), AES-192, AES-256, AES-192-C,\n"
         "                    AES-256-C (Cisco's key extension), 3DES\n"
         "  -X PASSWORD       version 3: privacy password (better: KELVAST_SNMP_PRIV_PASSWORD)\n"
         "                    Each agent's engine is discovered once, then reused.\n"
         "  -f FILE           more targets, from a file (blanks or lines; # comments)\n"
         "  -i SECONDS        poll: start a round every SECONDS (default: one round)\n"
         "  --rounds N        poll with -i: stop after N rounds (default: until Ctrl-C)\n"
         "  --window N        requests in flight at most (default 10000)\n"
         "  --rate N          requests per second at most (default: no limit)\n"
         "  --rate-per-target N\n"
         "                    requests per second to one agent at most (default: no limit)\n"
         "  --any-sender      take an answer from any address (normally one that does not\n"
         "                    come from the address asked is dropped and counted)\n"
         "  --json            JSON Lines: one object per line\n"
         "\n"
         "A progress line (done/total, rate, answered) shows on a terminal.\n"
         "exit status: 0 scan: some target answered; poll: every request was answered\n"
         "without error; 1 otherwise; 2 usage error.\n";
}

ParsedManyCommandLine ParseManyCommandLine(bool poll, const std::vector<std::string>& args,
                                           const char* envPassword, const char* envPrivPassword) {
  ParsedManyCommandLine result;
  result.Poll = poll;
  ManyOptions& o = result.Opts;
  const Options defaults;
  std::vector<std::string> communities;
  std::vector<std::string> positional;
  o.Version = defaults.Version;
  std::string cliPassword, cliPrivPassword;
  bool givenPassword = false, givenPrivPassword = false;
  bool optionsEnded = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      result.What = ParsedManyCommandLine::Kind::Help;
      return result;
    }
    if (arg == "--json") {
      o.Json = true;
      continue;
    }
    if (arg == "--any-sender") {
      o.AnySender = true;
      continue;
    }
    std::string name = arg, value;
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
    uint64_t number = 0;
    double seconds = 0;
    std::string error;
    if (name == "-v") {
      error = ReadVersion(value, o.Version);
    } else if (name == "-c") {
      communities.push_back(value);
    } else if (name == "-p") {
      if (!ParseUnsigned(value, 65535, number) || number == 0)
        return Fail("not a port number (1 to 65535): " + value);
      o.Port = static_cast<uint16_t>(number);
    } else if (name == "-t") {
      error = ReadTimeout(value, o.TimeoutMs);
    } else if (name == "-r") {
      error = ReadRetries(value, o.Retries);
    } else if (name == "-u") {
      o.User.Name = value;
    } else if (name == "-l") {
      error = ReadLevel(value, o.User.Level);
    } else if (name == "-a") {
      AuthProtocol auth = AuthProtocol::MD5;
      error = ReadAuthProtocol(value, auth);
      if (error.empty()) o.User.AuthMode = LibraryAuth(auth);
    } else if (name == "-x") {
      PrivProtocol priv = PrivProtocol::AES;
      error = ReadPrivProtocol(value, priv);
      if (error.empty()) o.User.PrivMode = LibraryPriv(priv);
    } else if (name == "-X") {
      cliPrivPassword = value;
      givenPrivPassword = true;
    } else if (name == "-A") {
      cliPassword = value;
      givenPassword = true;
    } else if (name == "-f") {
      std::string error;
      if (!o.Targets.AddFile(value, error)) return Fail(error);
    } else if (name == "-i") {
      if (!poll) return Fail("option -i is for poll only");
      if (!ParseSeconds(value, o.IntervalSeconds))
        return Fail("not an interval in seconds (more than 0): " + value);
    } else if (name == "--rounds") {
      if (!poll) return Fail("option --rounds is for poll only");
      if (!ParseUnsigned(value, UINT64_MAX / 2, number) || number == 0)
        return Fail("not a number of rounds (1 or more): " + value);
      o.Rounds = number;
    } else if (name == "--window") {
      if (!ParseUnsigned(value, 1u << 20, number) || number == 0)
        return Fail("not a window (1 to 1048576): " + value);
      o.Window = static_cast<size_t>(number);
    } else if (name == "--rate" || name == "--rate-per-target") {
      if (!ParseSeconds(value, seconds)) return Fail("not a rate (more than 0): " + value);
      (name == "--rate" ? o.Rate : o.RatePerTarget) = seconds;
    }
    if (!error.empty()) return Fail(error);
  }

  // The targets, then the OIDs.
  size_t k = 0;
  OidArcs arcs;
  for (; k < positional.size(); ++k) {
    if (IsOidArgument(positional[k], arcs)) break;
    std::string error;
    if (!o.Targets.Add(positional[k], error)) return Fail(error);
  }
  for (; k < positional.size(); ++k) {
    if (!ParseUserOid(positional[k], arcs))
      return Fail("not an object identifier (the OIDs follow the targets): " + positional[k]);
    o.Oids.push_back(OidRecordText(arcs));
  }
  if (o.Targets.Size() == 0) return Fail("no target given");
  if (o.Oids.empty()) {
    if (poll) return Fail("no object identifier given");
    o.Oids.push_back("1.3.6.1.2.1.1.1.0");  // sysDescr.0
  }
  if (o.Rounds != 0 && o.IntervalSeconds <= 0) return Fail("--rounds needs -i");

  o.Communities = communities.empty() ? std::vector<std::string>{defaults.Community} : communities;
  if (o.Version == SnmpVersion::V3) {
    if (o.User.Name.empty()) return Fail("version 3 needs a user name (-u)");
    if (givenPassword)
      o.User.AuthPassword = cliPassword;
    else if (envPassword)
      o.User.AuthPassword = envPassword;
    if (givenPrivPassword)
      o.User.PrivPassword = cliPrivPassword;
    else if (envPrivPassword)
      o.User.PrivPassword = envPrivPassword;
    if (auto error = CheckPassphrases(o.User.Level, o.User.AuthPassword, o.User.PrivPassword);
        !error.empty())
      return Fail(error);
  }
  result.What = ParsedManyCommandLine::Kind::Run;
  return result;
}

}  // namespace kelvast::cli
