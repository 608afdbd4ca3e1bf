// A MIB module read through MibTree::Load, with libsmi underneath: the input
// is the text of a module file, read together with the SMI modules it may
// import (erlang-snmp's, as the tests use them). Modules cut short or holding
// NUL bytes once crashed libsmi's walk of their nodes. Besides never failing,
// a load that gave warnings gives a bounded number of them, and names that
// the load added resolve to what they were added as.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "mib/mib.h"

#ifndef KELVAST_FUZZ_MIB_DIR
#error "KELVAST_FUZZ_MIB_DIR must name a directory of SMI modules"
#endif

// libsmi keeps some of what its parser allocates after smiExit (not ours);
// it has no frame pointers, so only the slow unwinder finds it in the stacks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsmi.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/kelvast-fuzz-mib-XXXXXX";
    const char* made = mkdtemp(name);
    FUZZ_CHECK(made != nullptr);
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = Dir() + "/FUZZ-MIB";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kelvast::mib::LoadRequest request;
  request.Modules = {file};
  request.Dirs = {Dir(), KELVAST_FUZZ_MIB_DIR};
  kelvast::mib::MibTree tree;
  std::vector<std::string> warnings;
  std::string error;
  FUZZ_CHECK(tree.Load(request, warnings, error));
  // Twenty per file and a count of the rest; the module and a few it imports.
  FUZZ_CHECK(warnings.size() <= 400);
  size_t checked = 0;
  for (const kelvast::mib::MibObject* o : tree.Objects()) {
    if (!o->FromFile || ++checked > 50) continue;
    const kelvast::mib::MibObject* found = tree.Find(o->Module, o->Name);
    FUZZ_CHECK(found != nullptr);
  }
  return 0;
}
