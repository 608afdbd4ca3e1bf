// MIB files read with libsmi: every node of the loaded modules (and of the
// modules they import) becomes an object of the tree.
#include <dirent.h>
#include <sys/stat.h>

// smi.h is a C header that names a parameter "class".
#define class smi_class
#include <smi.h>
#undef class

#include <cstdlib>
#include <map>

#include "mib/cache.h"
#include "mib/mib.h"

namespace kelvast::mib {

namespace {

// Severities 0 and 1 are errors that make (part of) a module unusable (syntax
// errors, modules not found, unknown names); the rest are remarks about
// modules that load well enough.
constexpr int kWorstReported = 1;
// libsmi is asked for remarks up to this severity: its parser tells at 5 that
// it got past a syntax error.
constexpr int kWorstHeard = 5;
// Warnings shown per file; the rest are counted.
constexpr size_t kWarningsPerFile = 20;

// What libsmi said about one file during the load in progress.
struct FileReport {
  size_t Shown = 0;
  size_t LeftOut = 0;
  // A syntax error that the parser did not get past: the module ended there
  // (cut short, or a byte that ends the text), and libsmi's nodes of it are
  // not fit to be walked (they crash smiGetNextNode).
  bool Unfinished = false;
};

// libsmi reports problems through a plain function; the warnings of the load
// in progress collect here.
std::vector<std::string>* gWarnings = nullptr;
std::map<std::string, FileReport>* gFiles = nullptr;
// After a module that ended early, the next module libsmi reads fails the
// same way (its scanner keeps its state, also through smiExit and smiInit),
// and reading that one again then works.
bool gScannerUpset = false;

void OnSmiError(char* path, int line, int severity, char* msg, char* tag) {
  if (gWarnings == nullptr || gFiles == nullptr) return;
  const std::string file = path != nullptr ? path : "(unknown file)";
  FileReport& report = (*gFiles)[file];
  const std::string_view tagText = tag != nullptr ? tag : "";
  const std::string_view message = msg != nullptr ? msg : "";
  if (tagText == "internal-other" && message.starts_with("syntax error")) report.Unfinished = true;
  if (tagText == "internal-flushing") report.Unfinished = false;
  if (severity > kWorstReported) return;
  if (report.Shown >= kWarningsPerFile) {
    ++report.LeftOut;
    return;
  }
  ++report.Shown;
  std::string where = file;
  if (line > 0) where.append(":").append(std::to_string(line));
  gWarnings->push_back(where + ": " + (msg != nullptr ? msg : "error"));
}

BaseType BaseFromSmi(SmiType* type) {
  for (SmiType* t = type; t != nullptr; t = smiGetParentType(t)) {
    const std::string_view n = t->name != nullptr ? t->name : "";
    if (n == "Counter32" || n == "Counter") return BaseType::Counter32;
    if (n == "Gauge32" || n == "Gauge") return BaseType::Gauge32;
    if (n == "TimeTicks") return BaseType::TimeTicks;
    if (n == "IpAddress" || n == "NetworkAddress") return BaseType::IpAddress;
    if (n == "Counter64") return BaseType::Counter64;
    if (n == "Opaque") return BaseType::Opaque;
    if (n == "Unsigned32") return BaseType::Unsigned32;
  }
  if (type == nullptr) return BaseType::None;
  switch (type->basetype) {
    case SMI_BASETYPE_INTEGER32:
    case SMI_BASETYPE_ENUM:
    case SMI_BASETYPE_INTEGER64:
      return BaseType::Integer;
    case SMI_BASETYPE_UNSIGNED32:
      return BaseType::Unsigned32;
    case SMI_BASETYPE_UNSIGNED64:
      return BaseType::Counter64;
    case SMI_BASETYPE_OCTETSTRING:
      return BaseType::OctetString;
    case SMI_BASETYPE_OBJECTIDENTIFIER:
      return BaseType::ObjectId;
    case SMI_BASETYPE_BITS:
      return BaseType::Bits;
    default:
      return BaseType::None;
  }
}

NodeKind KindFromSmi(SmiNodekind kind) {
  switch (kind) {
    case SMI_NODEKIND_NODE:
      return NodeKind::Node;
    case SMI_NODEKIND_SCALAR:
      return NodeKind::Scalar;
    case SMI_NODEKIND_TABLE:
      return NodeKind::Table;
    case SMI_NODEKIND_ROW:
      return NodeKind::Row;
    case SMI_NODEKIND_COLUMN:
      return NodeKind::Column;
    case SMI_NODEKIND_NOTIFICATION:
      return NodeKind::Notification;
    default:
      return NodeKind::Other;
  }
}

const char* AccessText(SmiAccess access) {
  switch (access) {
    case SMI_ACCESS_NOT_ACCESSIBLE:
      return "not-accessible";
    case SMI_ACCESS_NOTIFY:
      return "accessible-for-notify";
    case SMI_ACCESS_READ_ONLY:
      return "read-only";
    case SMI_ACCESS_READ_WRITE:
      return "read-write";
    default:
      return "";
  }
}

const char* StatusText(SmiStatus status) {
  switch (status) {
    case SMI_STATUS_CURRENT:
      return "current";
    case SMI_STATUS_DEPRECATED:
      return "deprecated";
    case SMI_STATUS_MANDATORY:
      return "mandatory";
    case SMI_STATUS_OPTIONAL:
      return "optional";
    case SMI_STATUS_OBSOLETE:
      return "obsolete";
    default:
      return "";
  }
}

std::string EnumsOf(SmiType* type) {
  for (SmiType* t = type; t != nullptr; t = smiGetParentType(t)) {
    if (t->basetype != SMI_BASETYPE_ENUM && t->basetype != SMI_BASETYPE_BITS) return {};
    std::string text;
    for (SmiNamedNumber* nn = smiGetFirstNamedNumber(t); nn != nullptr;
         nn = smiGetNextNamedNumber(nn)) {
      if (!text.empty()) text += ',';
      const long long v = nn->value.basetype == SMI_BASETYPE_UNSIGNED32
                              ? static_cast<long long>(nn->value.value.unsigned32)
                              : static_cast<long long>(nn->value.value.integer32);
      text += std::string(nn->name) + "(" + std::to_string(v) + ")";
    }
    if (!text.empty()) return text;
  }
  return {};
}

// True when the node hangs from one of the three roots: a name whose parent
// could not be resolved (a missing import) gives a made-up identifier.
bool Rooted(SmiNode* node) {
  SmiNode* top = node;
  for (int depth = 0; depth < 200; ++depth) {
    SmiNode* parent = smiGetParentNode(top);
    if (parent == nullptr) break;
    if (parent->oidlen + 1 != top->oidlen) return false;
    top = parent;
  }
  if (top->oidlen != 1) return false;
  // libsmi's own top arcs have no name where no module read names them
  // (zeroDotZero ::= { 0 0 } hangs under such a ccitt); a parent that no
  // module defines stands there under its own name.
  if (top->name == nullptr) return top->oid[0] <= 2;
  const std::string_view n = top->name;
  return n == "iso" || n == "ccitt" || n == "joint-iso-ccitt";
}

// The files of every directory, for MIBS=ALL.
std::vector<std::string> FilesIn(const std::vector<std::string>& dirs) {
  std::vector<std::string> files;
  for (const std::string& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
    }
    closedir(d);
  }
  return files;
}

// What besides the request and the files changes what libsmi gives: its
// version and its own configuration.
std::string ReaderKey() {
  const char* smiPath = std::getenv("SMIPATH");
  return std::string("libsmi ") + smi_library_version + " " + smi_version_string +
         (smiPath != nullptr ? std::string(" SMIPATH=") + smiPath : std::string());
}

std::vector<std::string> ConfigFiles() {
  std::vector<std::string> files = {"/etc/smi.conf"};
  if (const char* home = std::getenv("HOME")) files.push_back(std::string(home) + "/.smirc");
  return files;
}

}  // namespace

bool MibTree::CanLoadFiles() {
  return true;
}

bool MibTree::Load(const LoadRequest& request, std::vector<std::string>& warnings,
                   std::string& /*error*/) {
  if (request.Modules.empty()) return true;
  std::string key;
  if (!request.CacheDir.empty()) {
    key = cache::KeyOf(request, ReaderKey(), ConfigFiles());
    if (cache::Read(request.CacheDir, key, *this, warnings)) return true;
  }
  const size_t firstObject = FLoaded.size();
  const size_t firstWarning = warnings.size();
  std::string path;
  for (const std::string& dir : request.Dirs) path += (path.empty() ? "" : ":") + dir;
  std::vector<std::string> modules;
  for (const std::string& m : request.Modules) {
    if (m == "ALL") {
      for (const std::string& f : FilesIn(request.Dirs)) modules.push_back(f);
    } else {
      modules.push_back(m);
    }
  }

  // After a module that ends before its END, libsmi reads no other module
  // right: the modules are read again from the start without the one asked
  // for that brought it in (itself or through its imports), until all that are
  // left read well. The first module read after such a one only puts libsmi
  // right again: what it gave is not believed, and the modules are read again.
  std::map<std::string, FileReport> files;
  std::vector<bool> leftOut(modules.size(), false);
  std::vector<std::string> leftOutWarnings;
  gWarnings = &warnings;
  gFiles = &files;
  for (bool again = true; again;) {
    again = false;
    warnings.resize(firstWarning);
    warnings.insert(warnings.end(), leftOutWarnings.begin(), leftOutWarnings.end());
    files.clear();
    smiInit("kelvast-snmp");
    smiSetErrorLevel(kWorstHeard);
    smiSetFlags(smiGetFlags() | SMI_FLAG_ERRORS);
    smiSetErrorHandler(OnSmiError);
    smiSetPath(path.c_str());
    for (size_t i = 0; i < modules.size() && !again; ++i) {
      if (leftOut[i]) continue;
      const std::string& m = modules[i];
      if (request.Progress) request.Progress(m, i, modules.size());
      const size_t before = warnings.size();
      if (smiLoadModule(m.c_str()) == nullptr && warnings.size() == before)
        warnings.push_back("cannot find or read MIB module " + m);
      std::vector<std::string> unfinished;
      for (const auto& [file, report] : files)
        if (report.Unfinished) unfinished.push_back(file);
      if (unfinished.empty()) {
        gScannerUpset = false;
        continue;
      }
      again = true;
      smiExit();
      if (gScannerUpset) {
        gScannerUpset = false;
        continue;
      }
      gScannerUpset = true;
      leftOut[i] = true;
      leftOutWarnings.insert(leftOutWarnings.end(),
                             warnings.begin() + static_cast<ptrdiff_t>(before), warnings.end());
      for (const std::string& file : unfinished)
        leftOutWarnings.push_back(file + ": bad parse: the module ends before its END; " + m +
                                  " is left out");
    }
  }
  if (request.Progress) request.Progress(std::string(), modules.size(), modules.size());
  for (const auto& [file, report] : files)
    if (report.LeftOut > 0)
      warnings.push_back(file + ": " + std::to_string(report.LeftOut) + " more warning" +
                         (report.LeftOut == 1 ? "" : "s") + " left out");

  for (SmiModule* mod = smiGetFirstModule(); mod != nullptr; mod = smiGetNextModule(mod)) {
    const std::string_view moduleName = Keep(mod->name);
    int unplaced = 0;
    for (SmiNode* node = smiGetFirstNode(mod, SMI_NODEKIND_ANY); node != nullptr;
         node = smiGetNextNode(node, SMI_NODEKIND_ANY)) {
      if (node->name == nullptr || node->oidlen == 0) continue;
      if (!Rooted(node)) {
        ++unplaced;
        continue;
      }
      MibObject o;
      o.Module = moduleName;
      o.Name = Keep(node->name);
      o.Kind = KindFromSmi(node->nodekind);
      o.Access = AccessText(node->access);
      if (node->access == SMI_ACCESS_READ_WRITE && node->nodekind == SMI_NODEKIND_COLUMN) {
        SmiNode* row = smiGetParentNode(node);
        if (row != nullptr && row->create) o.Access = "read-create";
      }
      o.Status = StatusText(node->status);
      if (node->description != nullptr) o.Description = Keep(node->description);
      SmiType* type = smiGetNodeType(node);
      if (type != nullptr) {
        o.Base = BaseFromSmi(type);
        if (type->name != nullptr)
          o.Syntax = Keep(type->name);
        else
          o.Syntax = BaseTypeName(o.Base);
        if (o.Syntax == "OctetString") o.Syntax = "OCTET STRING";
        if (o.Syntax == "ObjectIdentifier") o.Syntax = "OBJECT IDENTIFIER";
        if (o.Syntax == "Enumeration") o.Syntax = "INTEGER";
        const std::string enums = EnumsOf(type);
        if (!enums.empty()) o.Enums = Keep(enums);
      }
      const char* format = node->format;
      const char* units = node->units;
      for (SmiType* t = type; t != nullptr && (format == nullptr || units == nullptr);
           t = smiGetParentType(t)) {
        if (format == nullptr && t->format != nullptr) format = t->format;
        if (units == nullptr && t->units != nullptr) units = t->units;
      }
      if (format != nullptr) o.Hint = Keep(format);
      if (units != nullptr) o.Units = Keep(units);
      if (node->nodekind == SMI_NODEKIND_ROW) {
        o.Implied = node->implied != 0;
        if (node->indexkind == SMI_INDEX_AUGMENT) {
          SmiNode* base = smiGetRelatedNode(node);
          if (base != nullptr && base->name != nullptr) o.Augments = Keep(base->name);
        }
      }
      if (node->nodekind == SMI_NODEKIND_ROW || node->nodekind == SMI_NODEKIND_NOTIFICATION) {
        std::string list;
        for (SmiElement* e = smiGetFirstElement(node); e != nullptr; e = smiGetNextElement(e)) {
          SmiNode* en = smiGetElementNode(e);
          if (en == nullptr || en->name == nullptr) continue;
          if (!list.empty()) list += ',';
          list += en->name;
        }
        if (!list.empty()) {
          if (node->nodekind == SMI_NODEKIND_ROW)
            o.Index = Keep(list);
          else
            o.Objects = Keep(list);
        }
      }
      o.FromFile = true;
      Add(std::move(o), Arcs(node->oid, node->oid + node->oidlen));
    }
    if (unplaced > 0)
      warnings.push_back(std::string(mod->path != nullptr ? mod->path : mod->name) + ": " +
                         std::to_string(unplaced) +
                         " definitions left out, their place in the tree is unknown");
  }
  gWarnings = nullptr;
  gFiles = nullptr;
  smiExit();
  // Kept for the next run, unless a file changed while it was read.
  if (!key.empty() && cache::KeyOf(request, ReaderKey(), ConfigFiles()) == key) {
    std::vector<const MibObject*> objects;
    for (size_t i = firstObject; i < FLoaded.size(); ++i) objects.push_back(&FLoaded[i]);
    cache::Write(request.CacheDir, key, objects,
                 std::vector<std::string>(warnings.begin() + static_cast<ptrdiff_t>(firstWarning),
                                          warnings.end()));
  }
  return true;
}

}  // namespace kelvast::mib
