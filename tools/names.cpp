/*
 * Keeps one process-wide MIB tree and answers name questions from it. ConfigureNames stores what
 * to load, from options and environment; the load itself waits until PrepareNames or Names first
 * needs the tree. PrepareNames reports progress, warnings and errors, while Names loads silently,
 * so a program that wants messages calls PrepareNames first. Parsing, formatting and definition
 * lookups all go through Names.
 */
#include "tools/names.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvast::tools {

namespace {

struct NameState {
  mib::LoadRequest Request;
  bool Configured = false;
  bool Loaded = false;
  std::unique_ptr<mib::MibTree> Tree;
  std::vector<std::string> Warnings;
  std::string Error;
};

NameState& State() {
  static NameState state;
  return state;
}

mib::LoadRequest RequestFrom(const MibOptions& options) {
  // A null pointer says the option was not given, which an empty list could not express.
  mib::LoadRequest r = mib::MakeLoadRequest(
      options.HaveModules ? &options.Modules : nullptr, options.HaveDirs ? &options.Dirs : nullptr,
      std::getenv("MIBS"), std::getenv("MIBDIRS"), std::getenv("HOME"));
  r.CacheDir = mib::MibCacheDir(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"),
                                std::getenv("KELVAST_SNMP_NO_MIB_CACHE"));
  return r;
}

mib::OidStyle StyleOf(char form) {
  switch (form) {
    case 'n':
      return mib::OidStyle::Numeric;
    case 'f':
      return mib::OidStyle::Full;
    case 's':
      return mib::OidStyle::Short;
    // Both 'S' and 0, no choice made, end here.
    default:
      return mib::OidStyle::Module;
  }
}

// On a terminal, a load that takes more than a second shows which module it
// is at, on one line that is erased when the load is over.
class LoadProgress {
 public:
  LoadProgress(std::ostream& err, bool on) : FErr(err) {
    if (on) FThread = std::thread([this] { Run(); });
  }
  // The order matters: set the flag under the lock so Run cannot miss it, wake it, join, and only
  // then erase the line. After the join no other thread touches FErr or FShown.
  ~LoadProgress() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FDone = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    if (FShown) FErr << "\r\033[K" << std::flush;
  }
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  void Set(const std::string& module, size_t done, size_t total) {
    std::lock_guard<std::mutex> lock(FLock);
    FText = "reading MIB modules: " + std::to_string(done) + " of " + std::to_string(total) +
            (module.empty() ? std::string(", making the name table") : ", now " + module);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(FLock);
    // True means the load ended within the first second, and nothing is ever shown.
    if (FWake.wait_for(lock, std::chrono::seconds(1), [this] { return FDone; })) return;
    std::string shown;
    do {
      if (FText != shown) {
        shown = FText;
        FErr << "\r" << shown << "\033[K" << std::flush;
        FShown = true;
      }
    } while (!FWake.wait_for(lock, std::chrono::milliseconds(250), [this] { return FDone; }));
  }

  std::ostream& FErr;
  std::mutex FLock;
  std::condition_variable FWake;
  std::string FText = "reading MIB modules";
  bool FDone = false;
  bool FShown = false;
  std::thread FThread;
};

void Load(NameState& s, std::ostream* err, bool errIsTerminal) {
  // Set before the attempt, so a failed load is not tried again until ConfigureNames resets it.
  s.Loaded = true;
  if (s.Request.Modules.empty()) return;
  std::unique_ptr<LoadProgress> progress;
  if (err != nullptr && errIsTerminal) {
    progress = std::make_unique<LoadProgress>(*err, true);
    s.Request.Progress = [&progress](const std::string& module, size_t done, size_t total) {
      progress->Set(module, done, total);
    };
  }
  s.Tree->Load(s.Request, s.Warnings, s.Error);
  // The callback refers to the local progress, while the request lives on in the shared state; it
  // must be gone before this method returns.
  s.Request.Progress = nullptr;
}

}  // namespace

// Destroys the current tree, so references from Names and pointers from ValueDefinition must not
// be kept across this call.
void ConfigureNames(const MibOptions& options) {
  NameState& s = State();
  s.Request = RequestFrom(options);
  s.Configured = true;
  s.Loaded = false;
  s.Tree.reset();
  s.Warnings.clear();
  s.Error.clear();
}

const mib::MibTree& Names() {
  NameState& s = State();
  if (!s.Configured) ConfigureNames(MibOptions{});
  if (!s.Tree) s.Tree = std::make_unique<mib::MibTree>();
  if (!s.Loaded) Load(s, nullptr, false);
  return *s.Tree;
}

bool PrepareNames(std::ostream& err, bool errIsTerminal) {
  NameState& s = State();
  if (!s.Configured) ConfigureNames(MibOptions{});
  if (!s.Tree) s.Tree = std::make_unique<mib::MibTree>();
  if (!s.Loaded) Load(s, &err, errIsTerminal);
  for (const std::string& w : s.Warnings) err << "kelvast-snmp: warning: " << w << '\n';
  // Warnings are printed once, but the error stays, so later calls report it and fail again.
  s.Warnings.clear();
  if (!s.Error.empty()) {
    err << "kelvast-snmp: " << s.Error << '\n';
    return false;
  }
  return true;
}

// Needs only the request and does not load the tree.
bool NamesShown() {
  NameState& s = State();
  if (!s.Configured) ConfigureNames(MibOptions{});
  return s.Request.ShowNames;
}

bool ParseNamedOid(const std::string& text, std::vector<uint32_t>& arcs, std::string& error) {
  return Names().Parse(text, arcs, error);
}

std::string NamedOid(const std::vector<uint32_t>& arcs, char form, bool numericIndex) {
  return Names().Format(arcs, StyleOf(form), numericIndex);
}

const mib::MibObject* ValueDefinition(const std::vector<uint32_t>& oid) {
  if (!NamesShown()) return nullptr;
  size_t matched = 0;
  const mib::MibObject* o = Names().Longest(oid, matched);
  // A full match names the object itself, without an instance. For 1.3.6.1.2.1.1.1.0 the object
  // takes 8 of 9 arcs, which leaves the index 0.
  if (o == nullptr || matched == oid.size()) return nullptr;
  if (o->Kind != mib::NodeKind::Scalar && o->Kind != mib::NodeKind::Column) return nullptr;
  return o;
}

}  // namespace kelvast::tools
