// simulate: an agent that answers GET, GETNEXT, GETBULK and SET in versions 1
// and 2c from recordings, one recording per community (the file's name without
// .snmprec, as snmpsim names them), with the variations a live or a faulty
// device shows. Changed files are read again while it runs.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "cli/commands.h"
#include "cli/oid.h"
#include "cli/session.h"
#include "net/file.h"
#include "net/signals.h"
#include "net/socketerror.h"
#include "net/udpreceiver.h"
#include "snmp/snmpsend.h"
#include "tools/simulator.h"

namespace kelvast::cli {

namespace {

namespace fs = std::filesystem;

// A recording file is read whole; larger ones are refused.
constexpr size_t kMaxRecordingBytes = size_t{256} << 20;
// How often the files are looked at for changes.
constexpr auto kReloadEvery = std::chrono::seconds(1);

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// One recording file and the device that answers from it.
struct Device {
  std::string Path;
  fs::file_time_type Written;
  std::unique_ptr<SimulatedDevice> Simulated;
};

bool ReadRecording(const std::string& path, std::shared_ptr<const std::vector<RecordedObject>>& out,
                   std::string& error) {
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

// The recordings that --data names: files, and every .snmprec file of a folder.
bool FindRecordings(const std::vector<std::string>& paths,
                    std::map<std::string, std::string>& byCommunity, std::string& error) {
  for (const std::string& path : paths) {
    std::error_code ec;
    std::vector<fs::path> files;
    if (fs::is_directory(path, ec)) {
      for (const fs::directory_entry& e : fs::directory_iterator(path, ec))
        if (e.path().extension() == ".snmprec") files.push_back(e.path());
      if (ec) {
        error = path + ": " + ec.message();
        return false;
      }
      if (files.empty()) {
        error = path + ": no .snmprec file in it";
        return false;
      }
    } else {
      files.emplace_back(path);
    }
    for (const fs::path& f : files) {
      const std::string community = f.stem().string();
      if (!byCommunity.emplace(community, f.string()).second) {
        error = f.string() + ": a second recording for the community \"" + community + "\"";
        return false;
      }
    }
  }
  return true;
}

int RunSimulate(const Options& o, const RunContext& ctx) {
  std::map<std::string, std::string> files;
  std::string error;
  if (!FindRecordings(o.DataPaths, files, error)) return Report(ctx.Err, {ExitCode::Usage, error});
  SimVariations variations;
  variations.CounterRate = o.CounterRate;
  variations.Writable = !o.ReadOnly;
  for (const auto& [oid, status] : o.ErrorObjects)
    variations.ErrorStatus[OidArcsFromText(oid)] = status;
  for (const std::string& oid : o.OutOfOrder) variations.OutOfOrder.insert(OidArcsFromText(oid));

  const uint64_t start = NowMs();
  std::map<std::string, Device> devices;
  for (const auto& [community, path] : files) {
    std::shared_ptr<const std::vector<RecordedObject>> recording;
    if (!ReadRecording(path, recording, error)) return Report(ctx.Err, {ExitCode::Usage, error});
    std::error_code ec;
    devices[community] = Device{path, fs::last_write_time(path, ec),
                                std::make_unique<SimulatedDevice>(recording, variations, start)};
  }

  TUDPReceiver socket;
  const bool v6 = o.Ipv6Only || o.Host.find(':') != std::string::npos;
  const std::string address = o.Ipv6Only && o.Host == "0.0.0.0" ? "::" : o.Host;
  if (!socket.Bind(address, o.Port)) {
    std::string message = "cannot answer on " + std::string(v6 ? "udp6 " : "udp ") + address +
                          " port " + o.Port + ": " + SocketErrorText(socket.LastError());
    if (SocketFault(socket.LastError()) == TSocketFault::Denied)
      message +=
          " (ports below 1024 need root or CAP_NET_BIND_SERVICE; choose another port "
          "with -p)";
    return Report(ctx.Err, {ExitCode::NoAnswer, message});
  }
  ctx.Err << kMessagePrefix << "simulating " << devices.size()
          << (devices.size() == 1 ? " recording" : " recordings") << " on "
          << (v6 ? "udp6 " : "udp ") << address << " port " << socket.LocalPort() << '\n'
          << std::flush;

  TStopSignals signals;
  std::string data;
  TUDPAddress from;
  TSNMPRec request, response;
  uint64_t answered = 0, undecodable = 0, unknownCommunity = 0, notRequests = 0, reloads = 0,
           failedSends = 0;
  auto nextLook = std::chrono::steady_clock::now() + kReloadEvery;
  int status = ExitCode::Ok;
  while (!TStopSignals::Requested() && (o.Count == 0 || answered < o.Count)) {
    if (std::chrono::steady_clock::now() >= nextLook) {
      // Changed files are read again; one that no longer reads keeps the old
      // recording and is said once per change.
      for (auto& [community, device] : devices) {
        std::error_code ec;
        const fs::file_time_type written = fs::last_write_time(device.Path, ec);
        if (ec || written == device.Written) continue;
        device.Written = written;
        std::shared_ptr<const std::vector<RecordedObject>> recording;
        if (ReadRecording(device.Path, recording, error)) {
          device.Simulated->Reload(recording);
          ++reloads;
          ctx.Err << kMessagePrefix << "read " << device.Path << " again\n";
        } else {
          ctx.Err << kMessagePrefix << error << " (the recording before it stays)\n";
        }
      }
      nextLook = std::chrono::steady_clock::now() + kReloadEvery;
    }
    const TUDPReceiver::Wait wait = socket.Receive(data, from, 200);
    if (wait == TUDPReceiver::Wait::Timeout || wait == TUDPReceiver::Wait::Interrupted) continue;
    if (wait == TUDPReceiver::Wait::Failed) {
      ctx.Err << kMessagePrefix
              << "simulate: receive failed: " << SocketErrorText(socket.LastError()) << '\n';
      status = ExitCode::NoAnswer;
      break;
    }
    if (!request.ParsePacket(data) ||
        (request.Version != SnmpVersion::V1 && request.Version != SnmpVersion::V2c)) {
      ++undecodable;
      continue;
    }
    const auto device = devices.find(request.Community);
    if (device == devices.end()) {
      ++unknownCommunity;
      continue;
    }
    if (!device->second.Simulated->Answer(request, response, NowMs())) {
      ++notRequests;
      continue;
    }
    if (socket.SendTo(response.BuildPacket(), from))
      ++answered;
    else
      ++failedSends;
  }
  std::ostringstream summary;
  summary << "simulate: " << answered << " request" << (answered == 1 ? "" : "s") << " answered";
  uint64_t sets = 0;
  for (const auto& [community, device] : devices) sets += device.Simulated->Sets();
  if (sets != 0) summary << " (" << sets << " SET" << (sets == 1 ? "" : "s") << " kept)";
  summary << ", " << undecodable + unknownCommunity + notRequests << " dropped";
  if (undecodable + unknownCommunity + notRequests != 0)
    summary << " (" << undecodable << " undecodable or of another version, " << unknownCommunity
            << " unknown community, " << notRequests << " not a request)";
  if (reloads != 0)
    summary << ", " << reloads << " recording" << (reloads == 1 ? "" : "s") << " read again";
  if (failedSends != 0) summary << ", " << failedSends << " answers not sent";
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
  return {"simulate",
          Command::Simulate,
          "[[udp:|udp6:]ADDRESS:PORT] --data DIR|FILE...",
          "answer as an agent from recordings, one per community (default port 161)",
          "161",
          TakeSimulateArgs,
          nullptr,
          RunSimulate};
}

}  // namespace kelvast::cli
