// record: an agent's objects (the subtrees given, the whole tree by default)
// into a recording of .snmprec lines, or a walk's printed output or our JSON
// read into one (--from); made anonymous on request.
#include <fstream>

#include "cli/commands.h"
#include "net/file.h"
#include "tools/recording.h"
#include "tools/walker.h"

namespace kelvast::cli {

namespace {

// The largest file --from reads: a walk of a large device prints some tens
// of megabytes.
constexpr size_t kMaxInputBytes = size_t{512} << 20;

// What a file given with --from holds, told by its first character that is
// not blank: JSON ('[' or '{'), a walk's output ('.'), or .snmprec lines.
bool ReadInput(const std::string& path, std::vector<RecordedObject>& objects, std::string& error) {
  std::string text;
  FileReadRules rules;
  rules.MaxBytes = kMaxInputBytes;
  if (!ReadRegularFile(path, rules, text, error)) {
    error = path + ": " + error;
    return false;
  }
  const size_t first = text.find_first_not_of(" \t\r\n");
  const char c = first == std::string::npos ? '\0' : text[first];
  RecordingError failure;
  const bool ok = c == '[' || c == '{' ? ReadJsonOutput(text, path, objects, failure)
                  : c == '.'           ? ReadWalkOutput(text, path, objects, failure)
                                       : ReadSnmprec(text, path, objects, failure);
  if (!ok) error = failure.Message();
  return ok;
}

// Walks each subtree into objects; false with the failure.
bool Walk(const Options& o, std::vector<RecordedObject>& objects, Failure& failure) {
  Session session(o);
  const bool bulk = o.Version != SnmpVersion::V1;
  uint64_t total = 0;
  for (const std::string& rootText : o.Oids) {
    const OidArcs root = OidArcsFromText(rootText);
    Options walk = o;
    if (o.MaxObjects != 0) walk.MaxObjects = o.MaxObjects > total ? o.MaxObjects - total : 1;
    const WalkEnd end = WalkSubtree(
        session, WalkSettingsOf(walk, bulk), root, [&](const SnmpBinding& b, const TSNMPMib& raw) {
          // Exceptions end the view; what the recording cannot hold, or a
          // value the agent sent malformed, is left out.
          if (b.Value.Kind == ValueKind::Exception || b.Value.Malformed ||
              !RecordableTag(b.Value.Tag))
            return;
          objects.push_back(RecordedObject{b.Oid, b.Value.Tag, raw.ValueText});
        });
    if (end.Failed) {
      failure = *end.Failed;
      return false;
    }
    if (end.Objects == 0) {
      // Nothing under the root: it may be an object itself, as a walk reads it.
      const std::vector<SendBinding> request = {SendBinding{rootText, std::string(), 5}};
      if (auto f = session.Request(PduType::GetRequest, request)) {
        failure = *f;
        return false;
      }
      const TSNMPRec& reply = session.Reply();
      SnmpBinding b;
      if (reply.ErrorStatus == 0 && reply.VariableCount() > 0) {
        DecodeBinding(reply.Variable(0), b);
        if (b.Value.Kind != ValueKind::Exception && !b.Value.Malformed &&
            RecordableTag(b.Value.Tag))
          objects.push_back(RecordedObject{b.Oid, b.Value.Tag, reply.Variable(0).ValueText});
      }
    }
    total += end.Objects;
    if (end.Limited) {
      failure = {ExitCode::NoAnswer, "stopped after " + std::to_string(total) +
                                         " objects (--max-objects); nothing was written"};
      return false;
    }
  }
  return true;
}

int RunRecord(const Options& o, const RunContext& ctx) {
  std::vector<RecordedObject> objects;
  if (!o.FromFile.empty()) {
    std::string error;
    if (!ReadInput(o.FromFile, objects, error)) return Report(ctx.Err, {ExitCode::Usage, error});
  } else {
    Failure failure;
    if (!Walk(o, objects, failure)) return Report(ctx.Err, failure);
    SortRecording(objects);
  }
  if (o.Anonymize)
    AnonymizeRecording(
        objects, o.Host.empty() ? std::vector<std::string>{} : std::vector<std::string>{o.Host});
  const std::string text = WriteSnmprec(objects);
  if (o.OutputFile == "-") {
    ctx.Out << text;
    ctx.Out.flush();
  } else {
    std::ofstream file(o.OutputFile, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) return Report(ctx.Err, {ExitCode::NoAnswer, o.OutputFile + ": cannot be written"});
  }
  ctx.Err << kMessagePrefix << objects.size() << (objects.size() == 1 ? " object" : " objects")
          << " recorded" << (o.OutputFile == "-" ? "" : " in " + o.OutputFile) << '\n';
  return objects.empty() ? ExitCode::NoAnswer : ExitCode::Ok;
}

bool TakeRecordArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (o.OutputFile.empty()) {
    error = "record needs -o FILE (or -o - for standard output)";
    return false;
  }
  if (!o.FromFile.empty()) {
    if (!args.empty()) {
      error = "record --from reads a file: no object identifiers with it";
      return false;
    }
    return true;
  }
  return TakeOids(args.empty() ? std::vector<std::string>{"1.3.6.1"} : args, o, error);
}

}  // namespace

CommandInfo RecordCommandInfo() {
  return {Command::Record, TakeRecordArgs, RunRecord};
}

}  // namespace kelvast::cli
