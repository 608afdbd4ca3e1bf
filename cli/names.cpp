#include "cli/names.h"

#include <cstdlib>
#include <memory>

namespace kelvast::cli {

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
  return mib::MakeLoadRequest(options.HaveModules ? &options.Modules : nullptr,
                              options.HaveDirs ? &options.Dirs : nullptr, std::getenv("MIBS"),
                              std::getenv("MIBDIRS"), std::getenv("HOME"));
}

mib::OidStyle StyleOf(char form) {
  switch (form) {
    case 'n':
      return mib::OidStyle::Numeric;
    case 'f':
      return mib::OidStyle::Full;
    case 's':
      return mib::OidStyle::Short;
    default:
      return mib::OidStyle::Module;
  }
}

}  // namespace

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
  if (!s.Loaded) {
    s.Loaded = true;
    if (!s.Request.Modules.empty()) s.Tree->Load(s.Request, s.Warnings, s.Error);
  }
  return *s.Tree;
}

bool PrepareNames(std::ostream& err) {
  NameState& s = State();
  if (!s.Configured) ConfigureNames(MibOptions{});
  if (!s.Request.Modules.empty()) Names();
  for (const std::string& w : s.Warnings) err << "kelvast-snmp: warning: " << w << '\n';
  s.Warnings.clear();
  if (!s.Error.empty()) {
    err << "kelvast-snmp: " << s.Error << '\n';
    return false;
  }
  return true;
}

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
  if (o == nullptr || matched == oid.size()) return nullptr;
  if (o->Kind != mib::NodeKind::Scalar && o->Kind != mib::NodeKind::Column) return nullptr;
  return o;
}

}  // namespace kelvast::cli
