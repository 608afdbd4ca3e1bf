/*
 * Turns object identifiers into names and back, over a constant built-in table joined by the
 * definitions that loaders hand in through Add. Look-ups use lists sorted by identifier and by
 * name, rebuilt by the first look-up after an Add; where definitions share an identifier, the last
 * one is in force. Reading text resolves a leading name to arcs and then appends piece by piece,
 * asking the column's INDEX clause what comes next; writing takes the longest known prefix and
 * decodes the remaining arcs by that same clause. Both directions share IndexOf and DecodeIndex,
 * so a change there affects parsing as well as output. The free functions at the end turn option
 * and environment texts into load settings without touching a tree.
 */
#include "mib/mib.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include "mib/builtin_data.h"

namespace kelvast::mib {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Types whose index value fits in one 32-bit arc. Counter64 is left out, so IndexOf gives it
// IndexKind::Other.
bool IsIntegerLike(BaseType b) {
  return b == BaseType::Integer || b == BaseType::Unsigned32 || b == BaseType::Counter32 ||
         b == BaseType::Gauge32 || b == BaseType::TimeTicks;
}

// Empty items are dropped: "a,,b" gives "a" and "b", and an empty list gives nothing. The views
// point into list, which must outlive them.
std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) items.push_back(list.substr(start, end - start));
    // After the last item this is size() + 1, which ends the loop just as size() would.
    start = end + 1;
  }
  return items;
}

}  // namespace

std::string DottedText(const Arcs& arcs) {
  // At most ten digits and a dot per arc, written in place.
  std::string text(arcs.size() * 11, '\0');
  char* p = text.data();
  char* const end = p + text.size();
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) *p++ = '.';
    p = std::to_chars(p, end, arcs[i]).ptr;
  }
  // to_chars writes no terminator, so p marks the end of the text. Arcs 1, 3, 6 reserve 33
  // characters and use 5, for "1.3.6".
  text.resize(static_cast<size_t>(p - text.data()));
  return text;
}

// Malformed items are skipped and the rest kept, so one bad entry does not lose the whole
// enumeration. Labels are views into enums and live only as long as that text.
std::vector<EnumItem> ParseEnums(std::string_view enums) {
  std::vector<EnumItem> items;
  for (std::string_view item : SplitList(enums)) {
    const size_t open = item.find('(');
    // SplitList yields no empty items, so back() has a character to read. A closing parenthesis at
    // the end, together with the one found at open, also keeps the length below from wrapping.
    if (open == std::string_view::npos || item.back() != ')') continue;
    std::string_view number = item.substr(open + 1, item.size() - open - 2);
    bool negative = false;
    if (!number.empty() && number[0] == '-') {
      negative = true;
      number.remove_prefix(1);
    }
    // Eighteen digits are at most 999999999999999999, which fits int64_t, so the sum needs no
    // overflow check for digits and the sign can be applied afterwards.
    if (number.empty() || number.size() > 18) continue;
    int64_t v = 0;
    bool ok = true;
    for (char c : number) {
      if (!IsDigit(c)) ok = false;
      v = v * 10 + (c - '0');
    }
    if (ok) items.push_back({negative ? -v : v, item.substr(0, open)});
  }
  return items;
}

// Parses the text anew on each call; of several items with the same value, the first gives the
// label.
std::string_view EnumLabel(std::string_view enums, int64_t value) {
  for (const EnumItem& item : ParseEnums(enums))
    if (item.Value == value) return item.Label;
  return {};
}

std::string_view BaseTypeName(BaseType type) {
  // There is no default case, so a compiler that checks enum switches can point out a newly added
  // type.
  switch (type) {
    case BaseType::Integer:
      return "INTEGER";
    case BaseType::Unsigned32:
      return "Unsigned32";
    case BaseType::OctetString:
      return "OCTET STRING";
    case BaseType::ObjectId:
      return "OBJECT IDENTIFIER";
    case BaseType::IpAddress:
      return "IpAddress";
    case BaseType::Counter32:
      return "Counter32";
    case BaseType::Gauge32:
      return "Gauge32";
    case BaseType::TimeTicks:
      return "TimeTicks";
    case BaseType::Counter64:
      return "Counter64";
    case BaseType::Opaque:
      return "Opaque";
    case BaseType::Bits:
      return "BITS";
    case BaseType::None:
      break;
  }
  return "";
}

MibTree::MibTree() = default;
MibTree::~MibTree() = default;

// The returned view stays valid for the life of the tree: push_back on a deque leaves existing
// elements where they are. In a vector, growth would move short strings, whose characters lie
// inside the string object.
std::string_view MibTree::Keep(std::string text) {
  FTexts.push_back(std::move(text));
  return FTexts.back();
}

void MibTree::Add(MibObject object, Arcs oid) {
  FArcs.push_back(std::move(oid));
  // The span must refer to the copy of the arcs that the tree owns, so the arcs are stored first.
  // Whatever Oid the caller had set is replaced.
  object.Oid = FArcs.back();
  FLoaded.push_back(object);
  // The indexes are only marked stale here, so adding many definitions costs one sort at the next
  // look-up.
  FIndexed = false;
}

namespace {

// Arc by arc order puts an identifier directly before everything below it, so a subtree is one
// unbroken run in FByOid. Exact, Longest and ReadableColumns search with this same order and must
// change together with it.
bool OidLess(const MibObject* a, const MibObject* b) {
  return std::lexicographical_compare(a->Oid.begin(), a->Oid.end(), b->Oid.begin(), b->Oid.end());
}

bool NameLess(const MibObject* a, const MibObject* b) {
  return a->Name < b->Name;
}

// The four-iterator form of equal also compares lengths, so a prefix does not count as the same
// identifier.
bool SameArcs(ArcSpan a, ArcSpan b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

// Does nothing while the indexes are current. It is const and fills mutable members, so a const
// look-up can rewrite the lists: threads sharing a tree need their own locking, and iterators into
// the lists do not survive an Add followed by a look-up.
void MibTree::BuildIndexes() const {
  if (FIndexed) return;
  // The hash holds positions in FByName, which are meaningless once that list is rebuilt. The call
  // count starts again with it.
  FNameHash.clear();
  FNamedCalls = 0;
  FList.clear();
  FList.reserve(kBuiltinObjectCount + FLoaded.size());
  for (size_t i = 0; i < kBuiltinObjectCount; ++i) FList.push_back(&kBuiltinObjects[i]);
  for (const MibObject& o : FLoaded) FList.push_back(&o);
  // Loaded definitions come after the built-in ones and replace them for the
  // same identifier: of equal identifiers, the last one stays.
  // The build sorted the built-in objects; only loaded ones need sorting in.
  FByOid.clear();
  FByName.clear();
  for (size_t i = 0; i < kBuiltinObjectCount; ++i) {
    FByOid.push_back(&kBuiltinObjects[kBuiltinByOid[i]]);
    FByName.push_back(&kBuiltinObjects[kBuiltinByName[i]]);
  }
  if (FLoaded.empty()) {
    // The build keeps one built-in definition per identifier: all are in force.
    FNameInForce.assign(FByName.size(), 1);
    FIndexed = true;
    return;
  }
  for (const MibObject& o : FLoaded) FByOid.push_back(&o);
  // The sort must be stable: it keeps built-in objects ahead of loaded ones, and loaded ones in
  // the order of Add, among equal identifiers. The loop below relies on that to let the last one
  // win.
  std::stable_sort(FByOid.begin(), FByOid.end(), OidLess);
  size_t kept = 0;
  for (size_t i = 0; i < FByOid.size(); ++i) {
    // Skips an entry when its right neighbour has the same identifier. With a built-in A followed
    // by a loaded B for the same arcs, A is passed over and B is written to its place; kept never
    // runs ahead of i.
    if (i + 1 < FByOid.size() && SameArcs(FByOid[i]->Oid, FByOid[i + 1]->Oid)) continue;
    FByOid[kept++] = FByOid[i];
  }
  FByOid.resize(kept);
  for (const MibObject& o : FLoaded) FByName.push_back(&o);
  std::stable_sort(FByName.begin(), FByName.end(), NameLess);
  // Must be set before the loop below: Exact calls BuildIndexes first, and would recurse without
  // end if the flag were still false. FByOid is already complete here, which is all that Exact
  // reads.
  FIndexed = true;
  FNameInForce.resize(FByName.size());
  for (size_t i = 0; i < FByName.size(); ++i)
    FNameInForce[i] = Exact(FByName[i]->Oid) == FByName[i] ? 1 : 0;
}

// Lists every definition, including built-in ones that a loaded definition has displaced from
// FByOid.
const std::vector<const MibObject*>& MibTree::Objects() const {
  BuildIndexes();
  return FList;
}

// Returns the half-open range of FByName entries with that name, an empty one when there are none.
// Several entries can share a name, from different modules or because a loaded definition repeats
// a built-in one. The pointers go stale when the indexes are rebuilt.
std::pair<const MibObject* const*, const MibObject* const*> MibTree::Named(
    std::string_view name) const {
  BuildIndexes();
  // A few look-ups search the sorted list; many (translate of a long list)
  // are worth a hash index of it.
  if (FNameHash.empty() && ++FNamedCalls > 64) {
    // Reached on the 65th look-up by name since the last rebuild. Once the hash has entries, the
    // empty() test stops the counting.
    FNameHash.reserve(FByName.size());
    for (size_t i = 0; i < FByName.size();) {
      size_t j = i + 1;
      while (j < FByName.size() && FByName[j]->Name == FByName[i]->Name) ++j;
      // Equal names are adjacent after the sort, so one pair of positions, i and one past the
      // last, covers them all.
      FNameHash.emplace(FByName[i]->Name, std::make_pair(i, j));
      i = j;
    }
  }
  if (!FNameHash.empty()) {
    const auto found = FNameHash.find(name);
    if (found == FNameHash.end()) return {FByName.data(), FByName.data()};
    return {FByName.data() + found->second.first, FByName.data() + found->second.second};
  }
  auto range =
      std::equal_range(FByName.begin(), FByName.end(), name, [](const auto& a, const auto& b) {
        // equal_range compares both ways round, name with object and object with name, so the
        // lambda picks the order from the type of its first argument.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string_view>)
          return a < b->Name;
        else
          return a->Name < b;
      });
  return {FByName.data() + (range.first - FByName.begin()),
          FByName.data() + (range.second - FByName.begin())};
}

// An empty module matches any module. Full ties keep the candidate that comes first in FByName. A
// definition displaced from its identifier can still be found when nothing better has the name.
const MibObject* MibTree::Find(std::string_view module, std::string_view name) const {
  const MibObject* best = nullptr;
  bool bestInForce = false;
  auto [first, last] = Named(name);
  for (auto it = first; it != last; ++it) {
    const MibObject* o = *it;
    if (!module.empty() && o->Module != module) continue;
    // The definition in force for the identifier wins; then a loaded one.
    const bool inForce = FNameInForce[static_cast<size_t>(it - FByName.data())] != 0;
    if (best == nullptr || (inForce && !bestInForce) ||
        (inForce == bestInForce && o->FromFile && !best->FromFile)) {
      best = o;
      bestInForce = inForce;
    }
  }
  return best;
}

const MibObject* MibTree::Exact(ArcSpan oid) const {
  BuildIndexes();
  // lower_bound gives the first object not before oid, which is either the match or proof that
  // there is none.
  auto it =
      std::lower_bound(FByOid.begin(), FByOid.end(), oid, [](const MibObject* o, ArcSpan key) {
        return std::lexicographical_compare(o->Oid.begin(), o->Oid.end(), key.begin(), key.end());
      });
  return it != FByOid.end() && SameArcs((*it)->Oid, oid) ? *it : nullptr;
}

std::vector<const MibObject*> MibTree::ReadableColumns(ArcSpan entry) const {
  BuildIndexes();
  std::vector<const MibObject*> columns;
  // Starts just after entry itself; its descendants follow without a gap, so the loop can stop at
  // the first object outside the subtree. The size test comes first because equal reads
  // entry.size() arcs from the object.
  auto it =
      std::upper_bound(FByOid.begin(), FByOid.end(), entry, [](ArcSpan key, const MibObject* o) {
        return std::lexicographical_compare(key.begin(), key.end(), o->Oid.begin(), o->Oid.end());
      });
  for (; it != FByOid.end() && (*it)->Oid.size() > entry.size() &&
         std::equal(entry.begin(), entry.end(), (*it)->Oid.begin());
       ++it)
    if ((*it)->Kind == NodeKind::Column && (*it)->Oid.size() == entry.size() + 1 &&
        (*it)->Access.starts_with("read-"))
      columns.push_back(*it);
  return columns;
}

const MibObject* MibTree::Longest(ArcSpan oid, size_t& matched) const {
  BuildIndexes();
  const auto less = [](ArcSpan key, const MibObject* o) {
    return std::lexicographical_compare(key.begin(), key.end(), o->Oid.begin(), o->Oid.end());
  };
  // The last object at or before key in identifier order: when it is a prefix
  // of key it is the longest one (a longer prefix would lie between the two);
  // otherwise the answer is a prefix of what the two share, searched next.
  ArcSpan key = oid;
  while (!key.empty()) {
    auto it = std::upper_bound(FByOid.begin(), FByOid.end(), key, less);
    if (it == FByOid.begin()) break;
    const ArcSpan before = (*(it - 1))->Oid;
    size_t common = 0;
    while (common < before.size() && common < key.size() && before[common] == key[common]) ++common;
    // Nothing shared with the nearest object before the key means that no known identifier is a
    // prefix of it.
    if (common == 0) break;
    if (common == before.size()) {
      matched = common;
      return *(it - 1);  // one object per identifier in FByOid
    }
    key = key.first(common);
  }
  matched = 0;
  return nullptr;
}

const MibObject* MibTree::IndexRowOf(const MibObject& obj) const {
  if (obj.Kind != NodeKind::Column || obj.Oid.empty()) return nullptr;
  // The row is the column's direct parent, one arc shorter.
  const MibObject* row = Exact(obj.Oid.first(obj.Oid.size() - 1));
  // Eight hops bound the walk, so rows that augment each other in a circle cannot keep it going
  // forever.
  for (int hops = 0; row != nullptr && !row->Augments.empty() && hops < 8; ++hops)
    row = Find("", row->Augments);
  if (row == nullptr || row->Kind != NodeKind::Row) return nullptr;
  return row;
}

// Resolves an optional leading name first, then appends the dotted pieces one at a time, each read
// in the light of the arcs gathered so far. After a false return arcs may hold part of the
// identifier.
bool MibTree::Parse(std::string_view text, Arcs& arcs, std::string& error) const {
  arcs.clear();
  if (text.empty()) {
    error = "empty object identifier";
    return false;
  }
  std::string_view rest = text;
  // MODULE:: before any index (a quoted index may hold "::" itself).
  const size_t colons = rest.find("::");
  // When none of those characters occur, find_first_of gives npos, which is above any position, so
  // a plain MODULE::NAME passes. In ifDescr."a::b" the dot comes first and the colons stay part of
  // the string.
  if (colons != std::string_view::npos && colons < rest.find_first_of(".\"'")) {
    const std::string_view module = rest.substr(0, colons);
    rest.remove_prefix(colons + 2);
    const size_t dot = rest.find('.');
    const std::string_view name = rest.substr(0, dot);
    const MibObject* at = Find(module, name);
    if (at == nullptr) {
      error = "unknown object " + std::string(module) + "::" + std::string(name);
      return false;
    }
    arcs.assign(at->Oid.begin(), at->Oid.end());
    // Leaves rest empty or starting at the dot, the form the loop below expects.
    rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot);
  } else if (rest[0] != '.') {
    // The first component: a number starts a numeric identifier, a name is
    // looked up anywhere in the tree.
    const size_t dot = rest.find('.');
    const std::string_view first = rest.substr(0, dot);
    if (!first.empty() && !IsDigit(first[0])) {
      const MibObject* at = Find("", first);
      if (at == nullptr) {
        error = "unknown object name " + std::string(first);
        return false;
      }
      arcs.assign(at->Oid.begin(), at->Oid.end());
      rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot);
    } else {
      std::string withDot = "." + std::string(rest);
      // The added dot sends the second call past both branches above, so it goes no deeper:
      // "1.3.6" is read as ".1.3.6".
      return Parse(withDot, arcs, error);
    }
  }
  // What remains: ".component" pieces: numbers, names of children (from the
  // root or below a named object), quoted strings and enumeration labels.
  // Inside the index of a column its INDEX clause says what comes next.
  std::vector<IndexSlot> slots;
  const MibObject* slotsOf = nullptr;
  // Finds the index object whose value starts at the end of arcs, or nullptr when arcs are not
  // inside a column's index, a value is only partly given, or all objects are filled. The pointer
  // refers into slots, so it holds only until a later call loads another column.
  auto nextSlot = [&]() -> const IndexSlot* {
    size_t matched = 0;
    const MibObject* column = Longest(arcs, matched);
    if (column == nullptr || column->Kind != NodeKind::Column) return nullptr;
    if (column != slotsOf) {
      slots = IndexOf(*column);
      slotsOf = column;
    }
    const IndexLayout layout = DecodeIndex(slots, ArcSpan(arcs).subspan(matched));
    // Used must cover every arc after the column. If a string length was typed as a number and its
    // octets are still missing, the next piece belongs to that string and not to a new object.
    if (layout.Used != arcs.size() - matched || layout.Parts.size() >= slots.size()) return nullptr;
    return &slots[layout.Parts.size()];
  };
  while (!rest.empty()) {
    // Each piece needs its dot and something after it, so a trailing dot fails, and so does text
    // directly after a closing quote.
    if (rest[0] != '.' || rest.size() == 1) {
      error = "bad object identifier " + std::string(text);
      return false;
    }
    rest.remove_prefix(1);
    const char c = rest[0];
    if (c == '"' || c == '\'') {
      std::string s;
      size_t close = 1;
      for (; close < rest.size() && rest[close] != c; ++close) {
        // Steps onto the character after the backslash, so an escaped quote is added to s and does
        // not end the string.
        if (rest[close] == '\\' && close + 1 < rest.size()) ++close;
        s += rest[close];
      }
      if (close >= rest.size()) {
        error = "unterminated string in " + std::string(text);
        return false;
      }
      // Has to be asked before the string's own arcs are appended, as the answer depends on where
      // arcs end now.
      const IndexSlot* slot = nextSlot();
      const bool counted =
          slot != nullptr && slot->Kind == IndexKind::String ? !slot->Implied : c == '"';
      // "ab" becomes 2.97.98 with the length in front and 97.98 without.
      if (counted) arcs.push_back(static_cast<uint32_t>(s.size()));
      // Going through unsigned char keeps bytes above 127 in the range 128 to 255; a signed char
      // would turn them into huge arcs.
      for (unsigned char b : s) arcs.push_back(b);
      rest.remove_prefix(close + 1);
      continue;
    }
    size_t end = rest.find('.');
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end);
    if (IsDigit(c)) {
      uint64_t v = 0;
      for (char d : piece) {
        if (!IsDigit(d)) {
          error = "bad object identifier " + std::string(text);
          return false;
        }
        v = v * 10 + static_cast<uint64_t>(d - '0');
        // Testing after every digit keeps v below 2^32 before the next multiplication, so the
        // 64-bit sum cannot wrap however long the piece is. 4294967295 is accepted and 4294967296
        // refused.
        if (v > 0xFFFFFFFFull) {
          error = "arc out of range in " + std::string(text);
          return false;
        }
      }
      arcs.push_back(static_cast<uint32_t>(v));
      continue;
    }
    // An enumeration label where the index wants one.
    if (const IndexSlot* slot = nextSlot(); slot != nullptr && slot->Kind == IndexKind::Integer) {
      bool found = false;
      for (const EnumItem& item : ParseEnums(slot->Object->Enums))
        if (item.Label == piece && item.Value >= 0 && item.Value <= 0xFFFFFFFF) {
          arcs.push_back(static_cast<uint32_t>(item.Value));
          found = true;
          break;
        }
      if (found) continue;
    }
    // A name: a child of what the arcs so far name (or a root when there are none).
    const MibObject* child = nullptr;
    // The same name may stand in several places, so only an object exactly one arc longer than
    // arcs, and starting with them, is taken. With no arcs yet this accepts just identifiers of a
    // single arc.
    auto [first, last] = Named(piece);
    for (auto it = first; it != last && child == nullptr; ++it)
      if ((*it)->Oid.size() == arcs.size() + 1 &&
          std::equal(arcs.begin(), arcs.end(), (*it)->Oid.begin()))
        child = *it;
    if (child == nullptr) {
      error = "unknown name " + std::string(piece) + " in " + std::string(text);
      return false;
    }
    arcs.assign(child->Oid.begin(), child->Oid.end());
  }
  // SMI allows at most 128 arcs. Testing at the end counts those from names and quoted strings as
  // well as typed numbers.
  if (arcs.size() > 128) {
    error = "more than 128 arcs in " + std::string(text);
    return false;
  }
  return true;
}

// For an augmenting row the list comes from the row it augments, since IndexRowOf has already
// followed that link.
std::vector<IndexSlot> MibTree::IndexOf(const MibObject& column) const {
  std::vector<IndexSlot> slots;
  const MibObject* row = IndexRowOf(column);
  if (row == nullptr) return slots;
  const std::vector<std::string_view> names = SplitList(row->Index);
  for (size_t k = 0; k < names.size(); ++k) {
    // The row's own module is tried first, so that a name used in several modules means the local
    // one; an index object defined elsewhere is found by the second look-up.
    const MibObject* idx = Find(row->Module, names[k]);
    if (idx == nullptr) idx = Find("", names[k]);
    // One unknown object makes the whole list useless, as the position of every value after it
    // would depend on its size.
    if (idx == nullptr) return {};
    IndexSlot slot;
    slot.Object = idx;
    if (IsIntegerLike(idx->Base))
      slot.Kind = IndexKind::Integer;
    else if (idx->Base == BaseType::IpAddress)
      slot.Kind = IndexKind::IpAddress;
    else if (idx->Base == BaseType::OctetString)
      slot.Kind = IndexKind::String;
    else if (idx->Base == BaseType::ObjectId)
      slot.Kind = IndexKind::ObjectId;
    // Only the last value can go without a length, because it simply runs to the end of the
    // suffix. On fixed-size kinds the flag stays false.
    slot.Implied = k + 1 == names.size() && row->Implied &&
                   (slot.Kind == IndexKind::String || slot.Kind == IndexKind::ObjectId);
    slots.push_back(slot);
  }
  return slots;
}

IndexLayout MibTree::DecodeIndex(const std::vector<IndexSlot>& slots, ArcSpan suffix) {
  IndexLayout layout;
  size_t pos = 0;
  for (const IndexSlot& slot : slots) {
    const size_t left = suffix.size() - pos;
    if (left == 0) break;
    size_t take = 0;
    switch (slot.Kind) {
      case IndexKind::Integer:
        take = 1;
        break;
      case IndexKind::IpAddress:
        take = 4;
        break;
      case IndexKind::String:
      case IndexKind::ObjectId:
        // Widening before the addition keeps a length arc of 4294967295 from wrapping to 0 where
        // size_t has 64 bits; the test against left then refuses it. An empty string with a length
        // takes one arc, the 0.
        take = slot.Implied ? left : size_t{suffix[pos]} + 1;
        break;
      case IndexKind::Other:
        return layout;
    }
    if (take > left) return layout;
    // An arc above 255 cannot be an octet. InetAddressText depends on this test when it uses
    // octets to index its hex digits.
    if (slot.Kind == IndexKind::String)
      for (size_t j = pos + (slot.Implied ? 0 : 1); j < pos + take; ++j)
        if (suffix[j] > 255) return layout;
    // The slot is copied into the part, so a layout stays usable after the slots vector is gone.
    // FormatIndex passes a temporary one.
    layout.Parts.push_back({slot, pos, pos + take});
    pos += take;
    layout.Used = pos;
  }
  return layout;
}

namespace {

// An InetAddress index after its InetAddressType, as net-snmp writes one:
// "192.0.2.1", "fe:80:...:01" (two hex digits an octet), with "%ZONE" for the
// zoned forms; false when the type and the length do not go together.
bool InetAddressText(uint32_t type, ArcSpan octets, std::string& text) {
  static const size_t kLength[] = {0, 4, 16, 8, 20};
  // The range test on type must come before the array access. Types 1 to 4 go with 4, 16, 8 and 20
  // octets, the last two being an address plus a four-octet zone. Text is untouched on a false
  // return.
  if (type < 1 || type > 4 || octets.size() != kLength[type]) return false;
  const bool v4 = type == 1 || type == 3;
  const size_t address = v4 ? 4 : 16;
  static const char kHex[] = "0123456789abcdef";
  for (size_t j = 0; j < address; ++j) {
    if (j > 0) text += v4 ? '.' : ':';
    if (v4) {
      text += std::to_string(octets[j]);
    } else {
      text += kHex[octets[j] >> 4];
      text += kHex[octets[j] & 15];
    }
  }
  if (octets.size() > address) {
    uint32_t zone = 0;
    for (size_t j = address; j < octets.size(); ++j) zone = zone << 8 | octets[j];
    text += '%' + std::to_string(zone);
  }
  return true;
}

}  // namespace

// Writes the arcs of oid from position from on, which is the length of the column's identifier.
// Each value starts with its own dot, so the result can be appended to the column's name.
std::string MibTree::FormatIndex(const MibObject& column, const Arcs& oid, size_t from) const {
  const ArcSpan suffix = ArcSpan(oid).subspan(from);
  const IndexLayout layout = DecodeIndex(IndexOf(column), suffix);
  std::string out;
  for (const IndexPart& part : layout.Parts) {
    out += '.';
    if (part.Slot.Kind == IndexKind::Integer) {
      const std::string_view label = part.Slot.Object->Enums.empty()
                                         ? std::string_view()
                                         : EnumLabel(part.Slot.Object->Enums, suffix[part.Begin]);
      // A value without a label, or an object without an enumeration, is written as its number.
      out.append(label.empty() ? std::to_string(suffix[part.Begin]) : std::string(label));
    } else if (part.Slot.Kind == IndexKind::String) {
      // Octets that are not printable ASCII show as dots; quotes and
      // backslashes inside are written as they are.
      const char quote = part.Slot.Implied ? '\'' : '"';
      const ArcSpan octets = suffix.subspan(part.Begin + (part.Slot.Implied ? 0 : 1),
                                            part.End - part.Begin - (part.Slot.Implied ? 0 : 1));
      // Parts are contiguous in their vector, so the element before this one is the previous index
      // value; the first part has none.
      const IndexPart* before = &part == layout.Parts.data() ? nullptr : &part - 1;
      std::string address;
      out += quote;
      // The octets alone do not tell which address form they hold; the type arc in the value just
      // before does. If the two do not agree, the octets are written as ordinary text.
      if (before != nullptr && part.Slot.Object->Syntax == "InetAddress" &&
          before->Slot.Object->Syntax == "InetAddressType" &&
          InetAddressText(suffix[before->Begin], octets, address))
        out += address;
      else
        for (uint32_t octet : octets)
          out += octet >= 0x20 && octet <= 0x7E ? static_cast<char>(octet) : '.';
      out += quote;
    } else {
      // Covers IP addresses and object identifiers. The length arc of an identifier is written
      // too, as it lies inside the part.
      for (size_t j = part.Begin; j < part.End; ++j) {
        if (j > part.Begin) out += '.';
        out.append(std::to_string(suffix[j]));
      }
    }
  }
  // Arcs that DecodeIndex did not take, such as those of a truncated string, are still written, so
  // none are lost.
  for (size_t j = layout.Used; j < suffix.size(); ++j)
    out.append(".").append(std::to_string(suffix[j]));
  return out;
}

// Splits oid at the longest known prefix: the style decides how the prefix is written, while the
// suffix is the same for every named style.
std::string MibTree::Format(const Arcs& oid, OidStyle style, bool numericIndex) const {
  if (style == OidStyle::Numeric) return DottedText(oid).insert(0, 1, '.');
  size_t matched = 0;
  const MibObject* o = Longest(oid, matched);
  if (o == nullptr) return "." + DottedText(oid);
  std::string suffix;
  if (matched < oid.size()) {
    if (!numericIndex && o->Kind == NodeKind::Column)
      suffix = FormatIndex(*o, oid, matched);
    else
      for (size_t i = matched; i < oid.size(); ++i)
        suffix.append(".").append(std::to_string(oid[i]));
  }
  switch (style) {
    case OidStyle::Short:
      return std::string(o->Name) + suffix;
    case OidStyle::Full: {
      std::string path;
      Arcs prefix;
      for (size_t i = 0; i < matched; ++i) {
        prefix.push_back(oid[i]);
        // Looks up each shorter prefix for its own name; an arc on the way that has no definition
        // is written as its number.
        const MibObject* p = Exact(prefix);
        path.append(".").append((p != nullptr ? std::string(p->Name) : std::to_string(oid[i])));
      }
      return path + suffix;
    }
    default:
      return std::string(o->Module) + "::" + std::string(o->Name) + suffix;
  }
}

namespace {

// Commas separate only when commasToo is set, so a directory name may contain one. Empty pieces
// are dropped, and "a::b" gives two items.
std::vector<std::string> SplitPath(std::string_view text, bool commasToo) {
  std::vector<std::string> items;
  std::string cur;
  for (char c : text) {
    if (c == ':' || (commasToo && c == ',')) {
      if (!cur.empty()) items.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) items.push_back(cur);
  return items;
}

// net-snmp's list rules: "+LIST" adds after the defaults, "-LIST" in front of
// them, anything else replaces them.
std::vector<std::string> Combine(const std::string& given, const std::vector<std::string>& defaults,
                                 bool commasToo) {
  std::vector<std::string> out;
  if (!given.empty() && given[0] == '+') {
    out = defaults;
    for (auto& s : SplitPath(std::string_view(given).substr(1), commasToo)) out.push_back(s);
  } else if (!given.empty() && given[0] == '-') {
    out = SplitPath(std::string_view(given).substr(1), commasToo);
    out.insert(out.end(), defaults.begin(), defaults.end());
  } else {
    // An empty text ends up here too and gives an empty list, which is how an empty option clears
    // the defaults.
    out = SplitPath(given, commasToo);
  }
  return out;
}

}  // namespace

// Each source is combined with the result of the one before it. MIBDIRS "+/a" followed by -M "+/b"
// keeps the usual directories and adds both, while a plain -M "/b" drops everything earlier.
// CacheDir and Progress are left for the caller to set.
LoadRequest MakeLoadRequest(const std::string* optModules, const std::string* optDirs,
                            const char* envMibs, const char* envMibDirs, const char* home) {
  LoadRequest r;
  // Directories: the usual places, then MIBDIRS, then -M.
  std::vector<std::string> dirs;
  if (home != nullptr && *home != 0) dirs.push_back(std::string(home) + "/.snmp/mibs");
  dirs.push_back("/usr/share/snmp/mibs");
  if (envMibDirs != nullptr) dirs = Combine(envMibDirs, dirs, false);
  if (optDirs != nullptr) dirs = Combine(*optDirs, dirs, false);
  r.Dirs = dirs;
  // Modules: the built-in names stand for the usual default list, so nothing
  // is read unless MIBS or -m asks for it.
  std::vector<std::string> modules;
  if (envMibs != nullptr) modules = Combine(envMibs, modules, true);
  if (optModules != nullptr) modules = Combine(*optModules, modules, true);
  r.Modules = modules;
  // Names are hidden only when a list was given and the result is still empty. MIBS="" alone hides
  // them; MIBS="" with -m IF-MIB shows them, and so does giving neither.
  r.ShowNames = !modules.empty() || (envMibs == nullptr && optModules == nullptr);
  return r;
}

std::string MibCacheDir(const char* xdgCacheHome, const char* home, const char* noCache) {
  if (noCache != nullptr && *noCache != 0 && std::string_view(noCache) != "0") return {};
  // A relative XDG_CACHE_HOME is ignored, and HOME is tried next, so the cache never depends on
  // the current directory.
  if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
    return std::string(xdgCacheHome) + "/kelvast-snmp";
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kelvast-snmp";
  return {};
}

}  // namespace kelvast::mib
