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
#include "cli/users.h"
#include "net/file.h"
#include "net/localtime.h"
#include "net/signals.h"
#include "net/udpreceiver.h"
#include "snmp/asn1util.h"
#include "snmp/receiver.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "tools/notification.h"
#include "tools/session.h"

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

int RunListen(const Options& o, const RunContext& ctx) {
  TNotificationReceiver receiver;
  if (!o.SecurityEngineId.empty()) receiver.EngineID = o.SecurityEngineId;
  const std::vector<std::string> communities =
      o.Communities.empty() ? std::vector<std::string>{o.Community} : o.Communities;
  for (const std::string& c : communities) receiver.AddCommunity(c);
  std::vector<TV3User> users;
  std::string error;
  if (!ServedUsers(o, users, ctx.Err, error)) return Report(ctx.Err, {ExitCode::Usage, error});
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
  return {Command::Listen, TakeListenArgs, RunListen};
}

}  // namespace kelvast::cli
