// listen: a trap and inform receiver. Binds a UDP port (162 unless chosen),
// judges every datagram with the library's notification receiver, prints each
// trap and inform it accepts (a header line, then the bindings; or one JSON
// object per line), answers informs, and drops everything else with a counted,
// rate-limited line on standard error. Stops on Ctrl-C or SIGTERM, or after
// --count notifications, with a one-line summary.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "cli/format.h"
#include "cli/notification.h"
#include "cli/session.h"
#include "net/file.h"
#include "net/localtime.h"
#include "net/signals.h"
#include "net/udpreceiver.h"
#include "snmp/asn1util.h"
#include "snmp/receiver.h"
#include "snmp/value.h"

namespace kelvast::cli {

namespace {

// Room the kernel keeps for datagrams that wait to be read: bursts of
// notifications arrive faster than any receiver prints them.
constexpr int kReceiveBuffer = 16 << 20;
// Output is collected and written in pieces of about this size, and whenever
// no datagram is waiting.
constexpr size_t kOutputChunk = 64 << 10;
// Lines about dropped datagrams: at most this many per second.
constexpr int kDropLinesPerSecond = 5;

// "2026-12-17T07:40:12.345+01:00": local time with its offset. The part up to
// the seconds is made once per second.
class Clock {
 public:
  std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    if (seconds != FSecond || FStamp.empty()) {
      FSecond = seconds;
      tm local{};
      int offset = 0;
      char date[32], zone[8];
      LocalTime(seconds, local, offset);
      const int magnitude = offset < 0 ? -offset : offset;
      std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+',
                    (magnitude / 60) % 100, magnitude % 60);
      std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
      FStamp = date;
      FZone = zone;
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms % 1000));
    return FStamp + millis + FZone;
  }

 private:
  time_t FSecond = 0;
  std::string FStamp, FZone;
};

// Prints accepted notifications into a buffer that goes out in large pieces.
class NotificationPrinter {
 public:
  NotificationPrinter(std::ostream& out, const OutputStyle& style)
      : FOut(out), FStyle(style), FDescriber(style) {}
  ~NotificationPrinter() { Flush(); }

  void Print(const TSNMPRec& n, const TUDPAddress& from) {
    const std::string time = FClock.Now();
    const std::string ip = from.Text();
    const bool v1 = n.Version == SnmpVersion::V1;
    const bool v3 = n.Version == SnmpVersion::V3;
    const char* type = n.PDUType == PduType::InformRequest ? "inform" : "trap";
    // The trap's identity: snmpTrapOID.0 of a version-2 notification.
    const TSNMPMib* trapOid = nullptr;
    for (int32_t i = 0; i < n.VariableCount() && trapOid == nullptr; ++i)
      if (n.Variable(i).OidText == kSnmpTrapOid) trapOid = &n.Variable(i);

    if (FStyle.Json) {
      std::string& b = FBuffer;
      b += "{\"time\": " + JsonString(time) + ", \"from\": " + JsonString(ip) +
           ", \"port\": " + std::to_string(from.Port()) +
           ", \"version\": " + JsonString(VersionName(n.Version)) +
           ", \"type\": " + JsonString(type);
      if (v3) {
        b += ", \"user\": " + JsonString(n.UserName) +
             ", \"level\": " + JsonString(V3LevelName(n.Flags)) +
             ", \"engineID\": " + JsonString(HexDigits(n.AuthEngineID)) +
             ", \"context\": " + JsonString(n.ContextName);
      } else {
        b += ", \"community\": " + JsonString(n.Community);
      }
      if (v1) {
        b += ", \"enterprise\": " + JsonString(OidDotted(OidArcsFromText(n.OldTrapEnterprise))) +
             ", \"agentAddr\": " + JsonString(n.OldTrapHost) +
             ", \"generic\": " + std::to_string(n.OldTrapGen) +
             ", \"specific\": " + std::to_string(n.OldTrapSpec) +
             ", \"uptime\": " + std::to_string(static_cast<uint32_t>(n.OldTrapTimeTicks));
      } else if (trapOid != nullptr) {
        b += ", \"trapOID\": " + JsonString(OidDotted(OidArcsFromText(trapOid->ValueText)));
      }
      b += ", \"bindings\": [";
      for (int32_t i = 0; i < n.VariableCount(); ++i) {
        DecodeBinding(n.Variable(i), FWork);
        if (i != 0) b += ", ";
        b += BindingJson(FWork);
      }
      b += "]}\n";
    } else {
      FDescriber.Describe(n, FFields);
      std::string& b = FBuffer;
      b += time;
      b += ' ';
      b += ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
      b += ':' + std::to_string(from.Port()) + " v" + FFields.Version + ' ' + FFields.Type + ' ' +
           FFields.Sender;
      if (!FFields.Identity.empty()) b += ' ' + FFields.Identity;
      b += '\n';
      for (size_t i = 0; i < FFields.Bindings.size(); ++i) {
        // Lines that continue a binding (a long Hex-STRING) are indented as
        // the binding is.
        b += "  ";
        for (char c : FFields.Bindings[i]) {
          b += c;
          if (c == '\n') b += "  ";
        }
        b += '\n';
        if (FStyle.HexRow) b += "    " + FFields.Hex[i] + '\n';
      }
    }
    if (FBuffer.size() >= kOutputChunk) Write();
  }

  // Writes what is collected and flushes the stream.
  void Flush() {
    Write();
    FOut.flush();
  }

 private:
  void Write() {
    if (FBuffer.empty()) return;
    FOut.write(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    FBuffer.clear();
  }

  std::ostream& FOut;
  const OutputStyle& FStyle;
  NotificationDescriber FDescriber;
  NotificationFields FFields;
  Clock FClock;
  SnmpBinding FWork;
  std::string FBuffer;
};

// One line on standard error per dropped datagram, at most kDropLinesPerSecond
// a second; the rest are counted and told in one line when the second is over.
class DropLog {
 public:
  explicit DropLog(std::ostream& err) : FErr(err) {}
  ~DropLog() { Finish(); }

  void Drop(const std::string& line) {
    const int64_t second = NowSecond();
    if (second != FSecond) {
      Idle();
      FSecond = second;
      FShown = 0;
    }
    if (FShown < kDropLinesPerSecond) {
      FErr << kMessagePrefix << line << '\n';
      ++FShown;
    } else {
      ++FSuppressed;
    }
  }
  // Tells how many lines were held back, once their second is over.
  void Idle() {
    if (NowSecond() != FSecond) Finish();
  }
  // Tells how many lines were held back so far.
  void Finish() {
    if (FSuppressed == 0) return;
    FErr << kMessagePrefix << "listen: " << FSuppressed << " more dropped datagram"
         << (FSuppressed == 1 ? "" : "s") << " not shown\n";
    FSuppressed = 0;
  }

 private:
  static int64_t NowSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::ostream& FErr;
  int64_t FSecond = -1;
  int FShown = 0;
  uint64_t FSuppressed = 0;
};

// Why a datagram was dropped, with what the message named.
std::string DropReason(TNotifyVerdict verdict, const TSNMPRec& m) {
  std::string reason = VerdictText(verdict);
  switch (verdict) {
    case TNotifyVerdict::UnknownCommunity:
      return reason + " " + JsonString(m.Community);
    case TNotifyVerdict::UnknownUser:
    case TNotifyVerdict::UnsupportedSecLevel:
    case TNotifyVerdict::WrongDigest:
    case TNotifyVerdict::NotInTimeWindow:
    case TNotifyVerdict::DecryptionError:
      return reason + " (user " + JsonString(m.UserName) + ", " + V3LevelName(m.Flags) + ")";
    case TNotifyVerdict::NotNotification:
      return reason + " (" + PduTypeName(m.PDUType) + ")";
    default:
      return reason;
  }
}

// Splits a users-file line into words: blanks separate them, double quotes
// keep blanks inside one (with \" and \\ inside the quotes). False when a
// quote is left open.
bool Words(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) c = line[i++];
        word += c;
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

}  // namespace

namespace {

// The names -l, -a and -x take, read as the options read them.
bool LevelNamed(const std::string& text, TV3Flags& level) {
  return ReadLevel(text, level).empty();
}

bool AuthNamed(const std::string& text, TV3Auth& mode) {
  AuthProtocol protocol = AuthProtocol::MD5;
  if (!ReadAuthProtocol(text, protocol).empty()) return false;
  mode = LibraryAuth(protocol);
  return true;
}

bool PrivNamed(const std::string& text, TV3Priv& mode) {
  PrivProtocol protocol = PrivProtocol::AES;
  if (!ReadPrivProtocol(text, protocol).empty()) return false;
  mode = LibraryPriv(protocol);
  return true;
}

// What a users file may hold: far more users than any test needs.
constexpr size_t kMaxUsersFile = 4u << 20;
// The longest user name (RFC 3414: usmUserName is 1 to 32 octets).
constexpr size_t kMaxUserName = 32;

// Reads the users file: USER LEVEL [AUTH PASSPHRASE [PRIV PASSPHRASE]] a line.
// Refuses, with file and line, what would be taken wrongly in silence: a user
// named twice (also with -u: alreadyNamed), an empty or over-long name, a
// byte-order mark; and a file that is no regular file or is too large.
bool ReadUsersFile(const std::string& path, const std::vector<TV3User>& alreadyNamed,
                   std::vector<TV3User>& users, std::string& error) {
  std::string text;
  FileReadRules rules;
  rules.MaxBytes = kMaxUsersFile;
  if (!ReadRegularFile(path, rules, text, error)) {
    error = "cannot read the users file " + path + ": " + error;
    return false;
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    error = path + ":1: the file starts with a byte-order mark; save it as plain text without one";
    return false;
  }
  std::map<std::string, int> lineOf;  // user name -> the line that names it
  for (const TV3User& u : alreadyNamed) lineOf[u.Name] = 0;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> w;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!Words(line, w)) {
      error = where + "a quote is not closed";
      return false;
    }
    if (w.empty()) continue;
    TV3User u;
    u.Name = w[0];
    if (u.Name.empty() || u.Name.size() > kMaxUserName) {
      error = where + "a user name has 1 to " + std::to_string(kMaxUserName) + " characters" +
              (u.Name.empty() ? "" : " (this one has " + std::to_string(u.Name.size()) + ")");
      return false;
    }
    const auto [seen, fresh] = lineOf.emplace(u.Name, number);
    if (!fresh) {
      error = where + "user " + JsonString(u.Name) + " is already " +
              (seen->second == 0 ? std::string("given with -u")
                                 : "defined on line " + std::to_string(seen->second));
      return false;
    }
    if (w.size() < 2 || !LevelNamed(w[1], u.Level)) {
      error = where + "expected USER LEVEL [AUTH-PROTOCOL PASSPHRASE [PRIV-PROTOCOL PASSPHRASE]]";
      return false;
    }
    const size_t words = u.Level == TV3Flags::NoAuthNoPriv ? 2
                         : u.Level == TV3Flags::AuthNoPriv ? 4
                                                           : 6;
    if (w.size() != words && !(u.Level == TV3Flags::AuthNoPriv && w.size() == 6)) {
      error = where + "level " + w[1] + " takes " + std::to_string(words) +
              " words (quote a passphrase that has blanks)";
      return false;
    }
    if (w.size() >= 4) {
      if (!AuthNamed(w[2], u.AuthMode) || w[3].size() < 8) {
        error = where + "unknown authentication protocol or a passphrase shorter than 8 characters";
        return false;
      }
      u.AuthPassword = w[3];
    }
    if (w.size() == 6) {
      if (!PrivNamed(w[4], u.PrivMode) || w[5].size() < 8) {
        error = where + "unknown privacy protocol or a passphrase shorter than 8 characters";
        return false;
      }
      u.PrivPassword = w[5];
    }
    users.push_back(u);
  }
  return true;
}

int RunListen(const Options& o, const RunContext& ctx) {
  TNotificationReceiver receiver;
  if (!o.SecurityEngineId.empty()) receiver.EngineID = o.SecurityEngineId;
  const std::vector<std::string> communities =
      o.Communities.empty() ? std::vector<std::string>{o.Community} : o.Communities;
  for (const std::string& c : communities) receiver.AddCommunity(c);
  std::vector<TV3User> users;
  if (!o.User.empty()) {
    TV3User u;
    u.Name = o.User;
    u.Level = o.Level;
    u.AuthMode = LibraryAuth(o.Auth);
    u.AuthPassword = o.Password;
    u.PrivMode = LibraryPriv(o.Priv);
    u.PrivPassword = o.PrivPassword;
    users.push_back(u);
  }
  if (!o.UsersFile.empty()) {
    std::string error;
    if (!ReadUsersFile(o.UsersFile, users, users, error))
      return Report(ctx.Err, {ExitCode::Usage, error});
    if (OthersMayAccess(o.UsersFile))
      ctx.Err << kMessagePrefix << "warning: the users file " << o.UsersFile
              << " holds passwords and others may read it (chmod 600)\n";
  }
  for (const TV3User& u : users) receiver.AddUser(u);

  TUDPReceiver socket;
  const bool v6 = o.Ipv6Only || o.Host.find(':') != std::string::npos;
  const std::string address = o.Ipv6Only && o.Host == "0.0.0.0" ? "::" : o.Host;
  if (!socket.Bind(address, o.Port)) {
    const int err = socket.LastError();
    std::string message = "cannot listen on " + std::string(v6 ? "udp6 " : "udp ") + address +
                          " port " + o.Port + ": " + SocketErrorText(err);
    if (SocketFault(err) == TSocketFault::Denied)
      message +=
          " (ports below 1024 need root or CAP_NET_BIND_SERVICE; choose another port "
          "with -p, such as -p 1162)";
    else if (SocketFault(err) == TSocketFault::AddressInUse)
      message +=
          " (another trap receiver, such as snmptrapd, may have it; choose another "
          "port with -p)";
    return Report(ctx.Err, {ExitCode::NoAnswer, message});
  }
  const int asked = o.ReceiveBuffer != 0 ? o.ReceiveBuffer : kReceiveBuffer;
  const int granted = socket.SetReceiveBuffer(asked);
  // (Linux grants twice what is asked, for its own bookkeeping.)
  if (o.ReceiveBuffer != 0 && granted < asked)
    ctx.Err << kMessagePrefix << "warning: asked for a receive buffer of " << asked
            << " bytes, the system granted " << granted
            << " (its limit: net.core.rmem_max on Linux, unless run as root)\n";
  ctx.Err << kMessagePrefix << "listening on " << (v6 ? "udp6 " : "udp ") << address << " port "
          << socket.LocalPort() << " (engine ID " << HexDigits(receiver.EngineID) << ")\n"
          << std::flush;

  TStopSignals signals;
  NotificationPrinter printer(ctx.Out, o.Style);
  DropLog drops(ctx.Err);
  std::string data, answer;
  TUDPAddress from;
  uint64_t accepted = 0, informs = 0, failed = 0;
  int status = ExitCode::Ok;
  while (!TStopSignals::Requested() && (o.Count == 0 || accepted < o.Count)) {
    TUDPReceiver::Wait wait = socket.Receive(data, from, 0);
    if (wait == TUDPReceiver::Wait::Timeout) {
      // Nothing waits: what was printed goes out now, not with the next burst.
      printer.Flush();
      drops.Idle();
      wait = socket.Receive(data, from, 1000);
    }
    if (wait == TUDPReceiver::Wait::Timeout || wait == TUDPReceiver::Wait::Interrupted) continue;
    if (wait == TUDPReceiver::Wait::Failed) {
      ctx.Err << kMessagePrefix << "listen: receive failed: " << SocketErrorText(socket.LastError())
              << '\n';
      status = ExitCode::NoAnswer;
      break;
    }
    const TNotifyVerdict verdict = receiver.Handle(data, answer);
    if (!answer.empty() && !socket.SendTo(answer, from)) ++failed;
    if (verdict == TNotifyVerdict::Accepted) {
      ++accepted;
      if (receiver.Notification().PDUType == PduType::InformRequest) ++informs;
      printer.Print(receiver.Notification(), from);
    } else if (verdict != TNotifyVerdict::Answered) {
      const std::string ip = from.Text();
      drops.Drop("listen: dropped " + std::to_string(data.size()) + " bytes from " +
                 (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" +
                 std::to_string(from.Port()) + ": " + DropReason(verdict, receiver.Notification()));
    }
  }
  printer.Flush();
  drops.Finish();

  std::ostringstream summary;
  summary << "listen: " << accepted << " notification" << (accepted == 1 ? "" : "s");
  if (informs != 0) summary << " (" << informs << " inform" << (informs == 1 ? "" : "s") << ")";
  uint64_t dropped = 0;
  std::string detail;
  for (size_t v = 0; v < kNotifyVerdicts; ++v) {
    const auto verdict = static_cast<TNotifyVerdict>(v);
    if (verdict == TNotifyVerdict::Accepted || verdict == TNotifyVerdict::Answered) continue;
    const uint64_t n = receiver.Count(verdict);
    if (n == 0) continue;
    dropped += n;
    detail += (detail.empty() ? "" : ", ") + std::to_string(n) + " " + VerdictText(verdict);
  }
  summary << ", " << dropped << " dropped";
  if (!detail.empty()) summary << " (" << detail << ")";
  const uint64_t discoveries = receiver.Count(TNotifyVerdict::Answered);
  if (discoveries != 0)
    summary << ", " << discoveries << " engine discover" << (discoveries == 1 ? "y" : "ies")
            << " answered";
  if (failed != 0) summary << ", " << failed << " answers not sent";
  if (socket.KernelDrops() != 0)
    summary << ", " << socket.KernelDrops()
            << " lost in a full receive buffer (--buffer raises it)";
  ctx.Err << kMessagePrefix << summary.str() << '\n';
  return status;
}

bool TakeListenArgs(std::vector<std::string>& args, Options&, std::string& error) {
  if (!args.empty()) {
    error = "listen takes one argument, where to listen ([udp:|udp6:]ADDRESS:PORT)";
    return false;
  }
  return true;
}

}  // namespace

CommandInfo ListenCommandInfo() {
  return {"listen",
          Command::Listen,
          "[[udp:|udp6:]ADDRESS:PORT]",
          "receive traps and informs of every version (default port 162)",
          "162",
          TakeListenArgs,
          nullptr,
          RunListen};
}

}  // namespace kelvast::cli
