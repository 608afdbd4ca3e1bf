// MIB files in a build without libsmi: the built-in names only.
#include "mib/mib.h"

namespace kelvast::mib {

bool MibTree::CanLoadFiles() {
  return false;
}

bool MibTree::Load(const LoadRequest& request, std::vector<std::string>&, std::string& error) {
  if (request.Modules.empty()) return true;
  error = "this build of kelvast-snmp cannot read MIB files (it was built without libsmi)";
  return false;
}

}  // namespace kelvast::mib
