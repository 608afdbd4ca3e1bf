// simulate: an agent that answers GET, GETNEXT, GETBULK and SET in versions 1,
// 2c and 3 from recordings, one recording per community or version-3 context
// (the file's name without .snmprec, as snmpsim names them), with the
// variations a live or a faulty device shows. On an address range it is many
// devices at once on one socket, each answering from the address it was asked
// at with its own engine ID, clock and SET values. Changed files are read
// again while it runs.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <queue>
#include <sstream>
#include <unordered_map>

#include "cli/commands.h"
#include "cli/targets.h"
#include "cli/users.h"
#include "net/file.h"
#include "net/random.h"
#include "net/signals.h"
#include "net/socketerror.h"
#include "net/ticks.h"
#include "net/udpreceiver.h"
#include "snmp/asn1util.h"
#include "snmp/localengine.h"
#include "snmp/responder.h"
#include "snmp/snmpsend.h"
#include "tools/oid.h"
#include "tools/session.h"
#include "tools/simulator.h"

namespace kelvast::cli {

namespace {

namespace fs = std::filesystem;

// A recording file is read whole; larger ones are refused.
constexpr size_t kMaxRecordingBytes = size_t{256} << 20;
// How often the files are looked at for changes.
constexpr auto kReloadEvery = std::chrono::seconds(1);
// The most datagrams taken and answered at once.
constexpr size_t kBatch = 32;
// The most devices one run simulates.
constexpr uint64_t kMaxDevices = uint64_t{1} << 20;
// The largest datagram, and what the frame of a version-3 answer (header,
// security parameters, MAC, privacy padding) may take beside its PDU.
constexpr size_t kMaxDatagram = 65507;
constexpr size_t kV3Frame = 200;
// Version-3 answers smaller than this are not asked for (RFC 3412: msgMaxSize
// is at least 484).
constexpr size_t kMinMaxSize = 484;
// RFC 3413 (snmpUnknownContexts): the Report for a context the engine has not.
constexpr const char* kUnknownContexts = "1.3.6.1.6.3.12.1.5.0";
// The error status of a request the access control refuses (RFC 3416).
constexpr int32_t kAuthorizationError = 16;
// The recording that answers the empty version-3 context when there are
// several: the one of the community net-snmp's tools use by default.
constexpr const char* kDefaultRecording = "public";

using Objects = std::shared_ptr<const std::vector<RecordedObject>>;

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// One recording file as last read.
struct RecordingFile {
  std::string Path;
  fs::file_time_type Written;
  Objects Data;
};
// Recordings by name (community or context).
using RecordingSet = std::map<std::string, RecordingFile>;

// One simulated device: its engine, and per recording what it answers from it
// (the recording is shared; the device keeps its own clock and SET values).
struct Device {
  TUDPAddress Address;  // empty: the one device on every address
  std::string EngineID;
  const RecordingSet* Recordings = nullptr;
  std::map<std::string, SimulatedDevice> Views;
  std::string DefaultView;  // what the empty context answers from; empty: none
};

bool ReadRecording(const std::string& path, Objects& out, std::string& error) {
  std::string text;
  FileReadRules rules;
  rules.MaxBytes = kMaxRecordingBytes;
  if (!ReadRegularFile(path, rules, text, error)) {
    error = path + ": " + error;
    return false;
  }
  auto objects = std::make_shared<std::vector<RecordedObject>>();
  RecordingError failure;
  if (!ReadSnmprec(text, path, *objects, failure)) {
    error = failure.Message();
    return false;
  }
  out = std::move(objects);
  return true;
}

// The .snmprec files of a folder, by name.
bool FolderRecordings(const fs::path& folder, RecordingSet& set, std::string& error) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".snmprec" || !e.is_regular_file(ec)) continue;
    set[e.path().stem().string()] = RecordingFile{e.path().string(), {}, nullptr};
  }
  if (ec) {
    error = folder.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The recordings that --data names: files, and every .snmprec file of a
// folder; those of a folder's subfolder named by an address belong to the
// device at that address alone (in byAddress).
bool FindRecordings(const std::vector<std::string>& paths, RecordingSet& shared,
                    std::map<std::string, RecordingSet>& byAddress, std::string& error) {
  for (const std::string& path : paths) {
    std::error_code ec;
    RecordingSet found;
    if (fs::is_directory(path, ec)) {
      if (!FolderRecordings(path, found, error)) return false;
      for (const fs::directory_entry& e : fs::directory_iterator(path, ec)) {
        TUDPAddress address;
        const std::string name = e.path().filename().string();
        if (!e.is_directory(ec) || !ResolveUDPAddress(name, 0, address) || address.Text() != name)
          continue;
        RecordingSet& own = byAddress[address.Text()];
        if (!FolderRecordings(e.path(), own, error)) return false;
      }
      if (found.empty() && byAddress.empty()) {
        error = path + ": no .snmprec file in it";
        return false;
      }
    } else {
      const fs::path f(path);
      found[f.stem().string()] = RecordingFile{path, {}, nullptr};
    }
    for (auto& [name, file] : found)
      if (!shared.emplace(name, file).second) {
        error = file.Path + ": a second recording for the community \"" + name + "\"";
        return false;
      }
  }
  return true;
}

bool ReadSet(RecordingSet& set, std::string& error) {
  for (auto& [name, file] : set) {
    std::error_code ec;
    file.Written = fs::last_write_time(file.Path, ec);
    if (!ReadRecording(file.Path, file.Data, error)) return false;
  }
  return true;
}

// The view that answers the empty context: the only recording, or "public".
std::string DefaultViewOf(const RecordingSet& set) {
  if (set.size() == 1) return set.begin()->first;
  return set.count(kDefaultRecording) ? kDefaultRecording : std::string();
}

void MakeViews(Device& d, const SimVariations& variations, uint64_t start) {
  d.Views.clear();
  for (const auto& [name, file] : *d.Recordings)
    d.Views.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                    std::forward_as_tuple(file.Data, variations, start));
  d.DefaultView = DefaultViewOf(*d.Recordings);
}

// An answer held back by --delay.
struct Pending {
  uint64_t Due = 0;
  uint64_t Order = 0;
  std::string Bytes;
  TUDPAddress To;
  TUDPAddress From;
  bool HasFrom = false;
  bool Report = false;
  bool operator>(const Pending& other) const {
    return Due != other.Due ? Due > other.Due : Order > other.Order;
  }
};

// What became of the datagrams, for the summary.
struct Tally {
  uint64_t Answered = 0, Undecodable = 0, UnknownCommunity = 0, UnknownAddress = 0, NotRequests = 0,
           Reloads = 0, FailedSends = 0, Dropped = 0, UnknownContexts = 0, Refused = 0, Reports = 0;
};

// Serves the devices: judges each datagram and makes its answer.
class Agent {
 public:
  Agent(std::vector<Device>& devices, TV3Responder& responder, size_t answerLimit)
      : FDevices(devices), FResponder(responder), FAnswerLimit(answerLimit) {
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].Address.Length != 0) FByAddress.emplace(Key(devices[i].Address), i);
  }

  // The device a datagram sent to local reaches; null when none is there.
  Device* Find(const TUDPAddress& local) {
    if (FByAddress.empty()) return &FDevices.front();
    const auto it = FByAddress.find(Key(local));
    return it == FByAddress.end() ? nullptr : &FDevices[it->second];
  }

  // The answer to one datagram for a device (empty: none goes back).
  void Handle(Device& d, const std::string& data, std::string& answer, Tally& tally) {
    answer.clear();
    FReport = false;
    BerMessageForm form;
    if (!BerMessageWellFormed(data, form) || !FRequest.ParsePacket(data)) {
      ++tally.Undecodable;
      return;
    }
    const uint64_t now = NowMs();
    if (FRequest.Version == SnmpVersion::V1 || FRequest.Version == SnmpVersion::V2c) {
      const auto view = d.Views.find(FRequest.Community);
      if (view == d.Views.end()) {
        ++tally.UnknownCommunity;
        return;
      }
      if (!view->second.Answer(FRequest, FResponse, now, FAnswerLimit)) {
        ++tally.NotRequests;
        return;
      }
      answer = FResponse.BuildPacket();
      return;
    }
    if (FRequest.Version != SnmpVersion::V3 || form.SecurityModel != Usm::SecurityModel ||
        (form.Flags & (Usm::FlagAuth | Usm::FlagPriv)) == Usm::FlagPriv) {
      ++tally.Undecodable;
      return;
    }
    const TV3Engine own{d.EngineID, kLocalEngineBoots, LocalEngineTime(), GetTick()};
    const TV3User* user = nullptr;
    if (FResponder.Judge(FRequest, data, own, answer, user) != TV3Verdict::Accepted) {
      ++tally.Refused;
      if (!answer.empty()) ++tally.Reports;
      FReport = true;
      return;
    }
    const int32_t type = FRequest.PDUType;
    if (!ConfirmedPdu(type) || type == PduType::InformRequest) {
      ++tally.NotRequests;
      return;
    }
    const std::string& name = FRequest.ContextName.empty() ? d.DefaultView : FRequest.ContextName;
    const auto view = name.empty() ? d.Views.end() : d.Views.find(name);
    if (view == d.Views.end()) {
      // RFC 3413 3.2: a Report of snmpUnknownContexts, at the request's level.
      ++tally.UnknownContexts;
      FResponse.Reset();
      FResponse.PDUType = PduType::Report;
      FResponse.AddVariable(
          kUnknownContexts,
          IntToText(static_cast<int32_t>(static_cast<uint32_t>(tally.UnknownContexts))),
          BerTag::Counter32);
      answer = FResponder.Answer(FRequest, *user, own, FResponse);
      return;
    }
    if (!LevelAtLeast(FRequest.Flags, user->Level)) {
      // Below the user's level: refused by the access control (RFC 3415), as
      // an agent whose view asks for that level does.
      FResponse.Reset();
      FResponse.PDUType = PduType::GetResponse;
      FResponse.ErrorStatus = kAuthorizationError;
      for (int32_t i = 0; i < FRequest.VariableCount(); ++i) {
        const TSNMPMib& b = FRequest.Variable(i);
        FResponse.AddVariable(b.OidText, b.ValueText, b.ValueTag);
      }
      answer = FResponder.Answer(FRequest, *user, own, FResponse);
      return;
    }
    const size_t asked = FRequest.MaxSize > 0 ? static_cast<size_t>(FRequest.MaxSize) : 0;
    const size_t limit = std::min(FAnswerLimit, std::max(asked, kMinMaxSize)) - kV3Frame;
    if (!view->second.Answer(FRequest, FResponse, now, limit)) {
      ++tally.NotRequests;
      return;
    }
    answer = FResponder.Answer(FRequest, *user, own, FResponse);
  }

  // True when the last answer made is a Report of the security model.
  bool Reported() const { return FReport; }

 private:
  // Devices are found by address alone: what the socket learns has no port.
  static TUDPAddress Key(TUDPAddress address) {
    address.SetPort(0);
    return address;
  }
  std::vector<Device>& FDevices;
  TV3Responder& FResponder;
  size_t FAnswerLimit;
  std::unordered_map<TUDPAddress, size_t, TUDPAddressHash> FByAddress;
  TSNMPRec FRequest, FResponse;
  bool FReport = false;
};

// The addresses of a range (as scan takes them), with the port; false with
// error when the text is none.
bool RangeAddresses(const std::string& host, uint16_t port, std::vector<TUDPAddress>& out,
                    std::string& error) {
  TargetList list;
  if (!list.Add(host, error)) return false;
  list.Finish(port);
  if (list.Size() > kMaxDevices) {
    error = "at most " + std::to_string(kMaxDevices) + " devices: " + host + " has " +
            std::to_string(list.Size());
    return false;
  }
  out.reserve(static_cast<size_t>(list.Size()));
  for (uint64_t i = 0; i < list.Size(); ++i) out.push_back(list.At(i, port));
  return true;
}

bool IsRange(const std::string& host) {
  return host.find('/') != std::string::npos ||
         (host.find('-') != std::string::npos &&
          host.find_first_not_of("0123456789.-") == std::string::npos);
}

int RunSimulate(const Options& o, const RunContext& ctx) {
  RecordingSet shared;
  std::map<std::string, RecordingSet> byAddress;
  std::string error;
  if (!FindRecordings(o.DataPaths, shared, byAddress, error) || !ReadSet(shared, error))
    return Report(ctx.Err, {ExitCode::Usage, error});
  for (auto& [address, set] : byAddress)
    if (!ReadSet(set, error)) return Report(ctx.Err, {ExitCode::Usage, error});

  std::vector<TV3User> users;
  if (!ServedUsers(o, users, ctx.Err, error)) return Report(ctx.Err, {ExitCode::Usage, error});

  SimVariations variations;
  variations.CounterRate = o.CounterRate;
  variations.Writable = !o.ReadOnly;
  for (const auto& [oid, status] : o.ErrorObjects)
    variations.ErrorStatus[OidArcsFromText(oid)] = status;
  for (const std::string& oid : o.OutOfOrder) variations.OutOfOrder.insert(OidArcsFromText(oid));

  // The devices: one on the address given, or one per address of a range.
  const bool many = IsRange(o.Host);
  const uint16_t port = static_cast<uint16_t>(std::stoul(o.Port));
  std::vector<TUDPAddress> addresses;
  if (many && !RangeAddresses(o.Host, port, addresses, error))
    return Report(ctx.Err, {ExitCode::Usage, error});
  const uint64_t start = NowMs();
  std::vector<Device> devices(many ? addresses.size() : 1);
  for (size_t i = 0; i < devices.size(); ++i) {
    Device& d = devices[i];
    TUDPAddress address;
    if (many) {
      d.Address = addresses[i];
      address = d.Address;
    } else if (o.Host != "0.0.0.0" && o.Host != "::") {
      ResolveUDPAddress(o.Host, port, address);
    }
    d.EngineID =
        !o.SecurityEngineId.empty() && !many ? o.SecurityEngineId : AddressEngineID(address);
    const auto own = byAddress.find(address.Text());
    d.Recordings = own != byAddress.end() ? &own->second : &shared;
    if (d.Recordings->empty()) {
      error = "no recording for " + (address.Length ? address.Text() : std::string("the device"));
      return Report(ctx.Err, {ExitCode::Usage, error});
    }
    MakeViews(d, variations, start);
  }
  TV3Responder responder;
  for (const TV3User& u : users) responder.AddUser(u, many ? std::string() : devices[0].EngineID);

  TUDPReceiver socket;
  const bool v6 = o.Ipv6Only || o.Host.find(':') != std::string::npos;
  const std::string address = many                                ? (v6 ? "::" : "0.0.0.0")
                              : o.Ipv6Only && o.Host == "0.0.0.0" ? "::"
                                                                  : o.Host;
  if (!socket.Bind(address, o.Port)) {
    std::string message = "cannot answer on " + std::string(v6 ? "udp6 " : "udp ") + address +
                          " port " + o.Port + ": " + SocketErrorText(socket.LastError());
    if (SocketFault(socket.LastError()) == TSocketFault::Denied)
      message +=
          " (ports below 1024 need root or CAP_NET_BIND_SERVICE; choose another port "
          "with -p)";
    return Report(ctx.Err, {ExitCode::NoAnswer, message});
  }
  if (many && !socket.LearnDestinations())
    return Report(ctx.Err, {ExitCode::NoAnswer,
                            "many devices on one socket are not available on this system: " +
                                SocketErrorText(socket.LastError())});
  socket.SetReceiveBuffer(4 << 20);
  ctx.Err << kMessagePrefix << "simulating ";
  if (many)
    ctx.Err << devices.size() << " devices on " << o.Host;
  else
    ctx.Err << shared.size() << (shared.size() == 1 ? " recording" : " recordings") << " on "
            << (v6 ? "udp6 " : "udp ") << address;
  ctx.Err << " port " << socket.LocalPort() << '\n' << std::flush;

  Agent agent(devices, responder, kMaxDatagram);
  TStopSignals signals;
  std::string data;
  std::vector<TUDPIncoming> batch;
  std::vector<std::string> answers(kBatch);
  std::vector<TUDPOutgoing> outgoing;
  bool reports[kBatch] = {};
  Tally tally;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> delayed;
  uint64_t order = 0;
  // Reports are counted with the refusals, not as answers.
  auto send = [&](const std::string& bytes, const TUDPAddress& to, const TUDPAddress* source,
                  bool report) {
    if (!socket.SendTo(bytes, to, source))
      ++tally.FailedSends;
    else if (!report)
      ++tally.Answered;
  };
  auto nextLook = std::chrono::steady_clock::now() + kReloadEvery;
  int status = ExitCode::Ok;
  while (!TStopSignals::Requested() && (o.Count == 0 || tally.Answered < o.Count)) {
    if (std::chrono::steady_clock::now() >= nextLook) {
      // Changed files are read again; one that no longer reads keeps the old
      // recording and is said once per change.
      std::vector<RecordingSet*> sets{&shared};
      for (auto& [a, set] : byAddress) sets.push_back(&set);
      for (RecordingSet* set : sets)
        for (auto& [name, file] : *set) {
          std::error_code ec;
          const fs::file_time_type written = fs::last_write_time(file.Path, ec);
          if (ec || written == file.Written) continue;
          file.Written = written;
          if (!ReadRecording(file.Path, file.Data, error)) {
            ctx.Err << kMessagePrefix << error << " (the recording before it stays)\n";
            continue;
          }
          for (Device& d : devices)
            if (d.Recordings == set) d.Views.at(name).Reload(file.Data);
          ++tally.Reloads;
          ctx.Err << kMessagePrefix << "read " << file.Path << " again\n";
        }
      nextLook = std::chrono::steady_clock::now() + kReloadEvery;
    }
    // Answers held back whose time has come; the wait ends at the next one.
    int32_t wait = 200;
    for (uint64_t now = NowMs(); !delayed.empty(); now = NowMs()) {
      const Pending& p = delayed.top();
      if (p.Due > now) {
        wait = static_cast<int32_t>(std::min<uint64_t>(p.Due - now, 200));
        break;
      }
      send(p.Bytes, p.To, p.HasFrom ? &p.From : nullptr, p.Report);
      delayed.pop();
    }
    // A batch of what is queued (no more than --count still allows), and
    // the answers to it sent together.
    const size_t room =
        o.Count == 0 ? kBatch : std::min<uint64_t>(kBatch, o.Count - tally.Answered);
    const TUDPReceiver::Wait got = socket.ReceiveBatch(batch, room, wait);
    if (got == TUDPReceiver::Wait::Timeout || got == TUDPReceiver::Wait::Interrupted) continue;
    if (got == TUDPReceiver::Wait::Failed) {
      ctx.Err << kMessagePrefix
              << "simulate: receive failed: " << SocketErrorText(socket.LastError()) << '\n';
      status = ExitCode::NoAnswer;
      break;
    }
    outgoing.clear();
    for (size_t i = 0; i < batch.size(); ++i) {
      const TUDPIncoming& in = batch[i];
      Device* device = agent.Find(in.Local);
      if (device == nullptr) {
        ++tally.UnknownAddress;
        continue;
      }
      data.assign(in.Data, in.Size);
      std::string& answer = answers[i];
      agent.Handle(*device, data, answer, tally);
      if (answer.empty()) continue;
      if (o.DropPercent > 0 &&
          static_cast<double>(RandomNumber() % 1000000) < o.DropPercent * 10000.0) {
        ++tally.Dropped;
        continue;
      }
      if (o.DelayMs > 0) {
        Pending p{NowMs() + o.DelayMs, order++, answer, in.Peer, in.Local, many, agent.Reported()};
        delayed.push(std::move(p));
        continue;
      }
      reports[outgoing.size()] = agent.Reported();
      outgoing.push_back(
          TUDPOutgoing{&in.Peer, answer.data(), answer.size(), many ? &in.Local : nullptr});
    }
    // One answer that cannot go does not keep the others back.
    for (size_t i = 0; i < outgoing.size();) {
      const size_t sent = socket.SendBatch(outgoing.data() + i, outgoing.size() - i);
      for (size_t k = i; k < i + sent; ++k)
        if (!reports[k]) ++tally.Answered;
      i += sent;
      if (i < outgoing.size()) {
        ++tally.FailedSends;
        ++i;
      }
    }
  }
  std::ostringstream summary;
  summary << "simulate: " << tally.Answered << " request" << (tally.Answered == 1 ? "" : "s")
          << " answered";
  uint64_t sets = 0;
  for (const Device& d : devices)
    for (const auto& [name, view] : d.Views) sets += view.Sets();
  if (sets != 0) summary << " (" << sets << " SET" << (sets == 1 ? "" : "s") << " kept)";
  const uint64_t ignored = tally.Undecodable + tally.UnknownCommunity + tally.NotRequests +
                           tally.Refused + tally.UnknownAddress;
  summary << ", " << ignored << " dropped";
  if (ignored != 0) {
    summary << " (" << tally.Undecodable << " undecodable or of another version, "
            << tally.UnknownCommunity << " unknown community, " << tally.NotRequests
            << " not a request";
    if (tally.Refused != 0)
      summary << ", " << tally.Refused << " refused by the version-3 security, " << tally.Reports
              << " of them told with a Report";
    if (tally.UnknownAddress != 0) summary << ", " << tally.UnknownAddress << " to no device";
    summary << ")";
  }
  if (tally.UnknownContexts != 0) summary << ", " << tally.UnknownContexts << " unknown contexts";
  if (tally.Dropped != 0) summary << ", " << tally.Dropped << " answers dropped on purpose";
  if (!delayed.empty()) summary << ", " << delayed.size() << " delayed answers not sent";
  if (tally.Reloads != 0)
    summary << ", " << tally.Reloads << " recording" << (tally.Reloads == 1 ? "" : "s")
            << " read again";
  if (tally.FailedSends != 0) summary << ", " << tally.FailedSends << " answers not sent";
  ctx.Err << kMessagePrefix << summary.str() << '\n';
  return status;
}

bool TakeSimulateArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (!args.empty()) {
    error = "simulate takes one argument, where to answer ([udp:|udp6:]ADDRESS:PORT)";
    return false;
  }
  if (o.DataPaths.empty()) {
    error = "simulate needs --data DIR or --data FILE (recordings, .snmprec)";
    return false;
  }
  // The objects of the variations, typed as names or numbers, as the record's texts.
  OidArcs arcs;
  for (auto& [oid, status] : o.ErrorObjects) {
    if (!ParseUserOid(oid, arcs, error)) return false;
    oid = OidRecordText(arcs);
  }
  for (std::string& oid : o.OutOfOrder) {
    if (!ParseUserOid(oid, arcs, error)) return false;
    oid = OidRecordText(arcs);
  }
  return true;
}

}  // namespace

CommandInfo SimulateCommandInfo() {
  return {Command::Simulate, TakeSimulateArgs, RunSimulate};
}

}  // namespace kelvast::cli
