// Names of objects: the built-in table and what MIB files add to it, name to
// object identifier and back, and what each object's definition says about
// how its values are shown (type, enumerations, display hint, units).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvast::mib {

using Arcs = std::vector<uint32_t>;
using ArcSpan = std::span<const uint32_t>;

enum class NodeKind { Node, Scalar, Table, Row, Column, Notification, Other };

// The SMI type a value of the object has, whatever textual convention names it.
enum class BaseType {
  None,
  Integer,  // INTEGER, Integer32 and enumerations
  Unsigned32,
  OctetString,
  ObjectId,
  IpAddress,
  Counter32,
  Gauge32,
  TimeTicks,
  Counter64,
  Opaque,
  Bits
};

// One definition. The built-in ones are constant data made by the build; the
// texts of loaded ones live in the MibTree that read them.
struct MibObject {
  std::string_view Module;
  std::string_view Name;
  ArcSpan Oid;
  NodeKind Kind = NodeKind::Node;
  std::string_view Syntax;  // as declared: a textual convention or a base type
  BaseType Base = BaseType::None;
  std::string_view Access;  // read-only, read-write, ...; empty for nodes
  std::string_view Status;  // current, deprecated, obsolete, ...
  std::string_view Hint;    // DISPLAY-HINT of the object or of its type
  std::string_view Units;
  std::string_view Enums;     // "up(1),down(2)"; also the bit names of BITS
  std::string_view Index;     // rows: index object names, "a,b"
  std::string_view Augments;  // rows: the row whose index this one shares
  std::string_view Objects;   // notifications: "a,b"
  std::string_view Description;
  bool Implied = false;  // rows: the last index object has no length prefix
  bool FromFile = false;
};

struct EnumItem {
  int64_t Value;
  std::string_view Label;
};

// The items of an enumeration text "a(1),b(2)".
std::vector<EnumItem> ParseEnums(std::string_view enums);

// The label of value in an enumeration text; empty when it has none.
std::string_view EnumLabel(std::string_view enums, int64_t value);

// The name of a base type as the SMI writes it ("OCTET STRING", "Counter32").
std::string_view BaseTypeName(BaseType type);

// How one object of a row's INDEX clause lies in an instance identifier.
enum class IndexKind {
  Integer,    // one arc (INTEGER, Unsigned32, ... and enumerations)
  IpAddress,  // four arcs
  String,     // OCTET STRING: the length, then one arc per octet
  ObjectId,   // the number of arcs, then the arcs
  Other       // anything else: not taken apart
};

struct IndexSlot {
  const MibObject* Object = nullptr;
  IndexKind Kind = IndexKind::Other;
  bool Implied = false;  // the last object of an IMPLIED index: no length in front
};

// Where the value of one index object lies in an instance suffix: the arcs
// [Begin, End), its length arc included.
struct IndexPart {
  IndexSlot Slot;
  size_t Begin = 0;
  size_t End = 0;
};

// The values an instance suffix holds, in INDEX order, as far as they are whole
// and well formed; Used is the number of arcs they take.
struct IndexLayout {
  std::vector<IndexPart> Parts;
  size_t Used = 0;
};

// How an object identifier is written out.
enum class OidStyle {
  Module,   // SNMPv2-MIB::sysDescr.0 (the usual tools' default)
  Short,    // sysDescr.0
  Full,     // .iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0
  Numeric,  // .1.3.6.1.2.1.1.1.0
};

// Where to look for MIB files and which modules to read, with the meanings
// net-snmp gives -m/MIBS and -M/MIBDIRS.
struct LoadRequest {
  std::vector<std::string> Modules;  // names or file paths; "ALL" reads every module found
  std::vector<std::string> Dirs;
  // Whether output shows names at all. The built-in names stand for net-snmp's
  // default module list: an empty list (MIBS= or -m "") means no names, as
  // with net-snmp; any module asked for joins the built-in names.
  bool ShowNames = true;
  // Where what the MIB files gave is kept for the next run that reads the
  // same modules from the same files; empty: read the files every time.
  std::string CacheDir;
  // Told before each module is read (done of total; module empty once all
  // are read), for a display of a long load. Not part of what is cached.
  std::function<void(const std::string& module, size_t done, size_t total)> Progress;
};

// Builds a LoadRequest from the option texts (empty optional = not given) and
// the environment values (nullptr = unset). A list is separated by ':' (modules
// also by ','); a leading '+' adds to the defaults, a leading '-' puts the
// given items in front of them. An empty MIBS means no module.
LoadRequest MakeLoadRequest(const std::string* optModules, const std::string* optDirs,
                            const char* envMibs, const char* envMibDirs, const char* home);

// The cache directory from the environment values (nullptr = unset):
// $XDG_CACHE_HOME/kelvast-snmp, else $HOME/.cache/kelvast-snmp; empty when
// noCache is set (other than "" and "0") or neither gives an absolute path.
std::string MibCacheDir(const char* xdgCacheHome, const char* home, const char* noCache);

class MibTree {
 public:
  // The built-in names only.
  MibTree();
  ~MibTree();
  MibTree(const MibTree&) = delete;
  MibTree& operator=(const MibTree&) = delete;

  // True when this build can read MIB files (it was built with libsmi).
  static bool CanLoadFiles();

  // Reads the modules with libsmi; their definitions join the built-in ones and
  // take precedence for the same object identifier. Every module that does not
  // parse adds a warning naming the file and line. False with the reason in
  // error when nothing could be tried at all (no libsmi in this build).
  bool Load(const LoadRequest& request, std::vector<std::string>& warnings, std::string& error);

  // The object of that name: module may be empty (any module; loaded files first).
  const MibObject* Find(std::string_view module, std::string_view name) const;

  // The object whose identifier is the longest prefix of oid; matched is its length.
  const MibObject* Longest(ArcSpan oid, size_t& matched) const;

  // The object with exactly that identifier.
  const MibObject* Exact(ArcSpan oid) const;

  // The row a column belongs to, following AUGMENTS to the row that holds the
  // index list; nullptr when obj is no column or the row is unknown.
  const MibObject* IndexRowOf(const MibObject& obj) const;

  // The columns of the row at entry that a read can return (read-only,
  // read-write, read-create), in identifier order.
  std::vector<const MibObject*> ReadableColumns(ArcSpan entry) const;

  // The objects of a column's INDEX clause; empty when the row or one of
  // them is unknown.
  std::vector<IndexSlot> IndexOf(const MibObject& column) const;

  // Takes an instance suffix (the arcs after the column) apart by the index.
  static IndexLayout DecodeIndex(const std::vector<IndexSlot>& slots, ArcSpan suffix);

  // Reads an object identifier as a user writes it: numeric with or without
  // a leading dot, NAME, MODULE::NAME, .iso.org.dod... (names from the root),
  // each followed by an index suffix of numbers, enumeration labels and
  // "quoted strings" (a backslash takes the next character as it is). After a
  // column the INDEX clause says whether a string has its length in front;
  // elsewhere "strings" have it and 'strings' have not. False with the reason
  // in error when the text names nothing known.
  bool Parse(std::string_view text, Arcs& arcs, std::string& error) const;

  // The identifier in the given style; the index after a column is shown after
  // the index objects' types unless numericIndex is set: enumeration labels,
  // strings in double quotes ('single' for an IMPLIED one) with each octet
  // that is not printable ASCII as a dot, as net-snmp writes them. Unknown
  // identifiers, and what the index does not account for, are written
  // numerically.
  std::string Format(const Arcs& oid, OidStyle style, bool numericIndex = false) const;

  const std::vector<const MibObject*>& Objects() const;

  // For the loaders: storage for the texts a loaded definition points into,
  // and the definition itself with its identifier.
  std::string_view Keep(std::string text);
  void Add(MibObject object, Arcs oid);

 private:
  void BuildIndexes() const;
  std::string FormatIndex(const MibObject& column, const Arcs& oid, size_t from) const;
  std::pair<const MibObject* const*, const MibObject* const*> Named(std::string_view name) const;

  std::deque<MibObject> FLoaded;
  std::deque<Arcs> FArcs;
  std::deque<std::string> FTexts;
  mutable std::vector<const MibObject*> FList;    // built-in, then loaded
  mutable std::vector<const MibObject*> FByOid;   // by identifier, one per identifier
  mutable std::vector<const MibObject*> FByName;  // by name
  mutable std::vector<char> FNameInForce;
  // name -> its range in FByName, made once look-ups by name are many
  mutable std::unordered_map<std::string_view, std::pair<size_t, size_t>> FNameHash;
  mutable size_t FNamedCalls = 0;  // per FByName entry: the definition its identifier has
  mutable bool FIndexed = false;
};

// Display hints (RFC 2579 DISPLAY-HINT) applied to a value. False when the hint
// cannot be applied (malformed, or the data does not fit it); the caller then
// shows the value without it.
bool ApplyOctetHint(std::string_view hint, std::string_view bytes, std::string& text);
bool ApplyIntegerHint(std::string_view hint, int64_t value, std::string& text);

// Dotted decimal text of arcs, without a leading dot.
std::string DottedText(const Arcs& arcs);

}  // namespace kelvast::mib
