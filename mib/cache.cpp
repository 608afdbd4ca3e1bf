#include "mib/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/file.h"

namespace kelvast::mib::cache {

namespace {

// File layout, numbers little-endian, texts as a 32-bit length and the bytes:
//   magic, format version (32 bits), key text,
//   warning count, the warnings,
//   object count, per object: the twelve texts of MibObject (module, name,
//     syntax, access, status, hint, units, enums, index, augments, objects,
//     description), kind, base type and implied (a byte each), arc count, arcs,
//   a 64-bit FNV-1a checksum of everything before it.
// Raise kFormat whenever the layout or what the loader extracts changes.
constexpr char kMagic[8] = {'K', 'V', 'M', 'I', 'B', 'C', '\n', '\0'};
constexpr uint32_t kFormat = 1;
constexpr size_t kMaxFile = 256u << 20;

uint64_t Fnv1a(std::string_view data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, std::string_view s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// Reads the layout above, every length checked against what is left.
class Reader {
 public:
  explicit Reader(std::string_view data) : FData(data) {}
  bool Ok() const { return FOk; }
  size_t Left() const { return FData.size() - FPos; }

  uint32_t U32() {
    const std::string_view b = Bytes(4);
    uint32_t v = 0;
    for (size_t i = 0; i < b.size(); ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << (8 * i);
    return v;
  }
  uint8_t U8() {
    const std::string_view b = Bytes(1);
    return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
  }
  std::string_view Text() { return Bytes(U32()); }
  std::string_view Bytes(size_t n) {
    if (!FOk || n > Left()) {
      FOk = false;
      return {};
    }
    const std::string_view b = FData.substr(FPos, n);
    FPos += n;
    return b;
  }

 private:
  std::string_view FData;
  size_t FPos = 0;
  bool FOk = true;
};

// The texts of a definition, in the file's order.
std::array<std::string_view*, 12> Texts(MibObject& o) {
  return {&o.Module, &o.Name,  &o.Syntax, &o.Access,   &o.Status,  &o.Hint,
          &o.Units,  &o.Enums, &o.Index,  &o.Augments, &o.Objects, &o.Description};
}

std::string Hex64(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::string FileOf(const std::string& dir, const std::string& key) {
  return dir + "/mibs-" + Hex64(Fnv1a(key)) + ".cache";
}

void AddStat(std::string& key, const struct stat& st) {
  key += ' ' + std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_dev) + ':' +
         std::to_string(st.st_ino);
}

void AddPath(std::string& key, const char* what, const std::string& path) {
  key.append(what).append(" ").append(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    AddStat(key, st);
  else
    key += " absent";
  key += '\n';
}

// A directory the cache may use: a real directory of this user that nobody
// else may write to.
bool TrustedDir(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates dir and its missing parents, each 0700.
void MakeDirs(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

std::string KeyOf(const LoadRequest& request, const std::string& reader,
                  const std::vector<std::string>& configFiles) {
  std::string key = "reader " + reader + "\n";
  for (const std::string& m : request.Modules) AddPath(key, "module", m);
  for (const std::string& f : configFiles) AddPath(key, "config", f);
  for (const std::string& dir : request.Dirs) {
    key += "dir " + dir;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
      key += " absent\n";
      continue;
    }
    key += '\n';
    std::vector<std::string> entries;
    while (dirent* e = readdir(d)) {
      // The files (what a symbolic link leads to); not "." and "..", whose
      // times change with what happens beside the directory.
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string entry = e->d_name;
      AddStat(entry, st);
      entries.push_back(entry);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) key += " " + entry + "\n";
  }
  return key;
}

bool Read(const std::string& dir, const std::string& key, MibTree& tree,
          std::vector<std::string>& warnings) {
  if (dir.empty() || dir[0] != '/' || !TrustedDir(dir)) return false;
  // Not through a symbolic link, only a regular file of this user that no one
  // else may change (never waiting on a FIFO put in its place), and not larger
  // than any cache this program writes.
  std::string data, error;
  FileReadRules rules;
  rules.MaxBytes = kMaxFile;
  rules.NoFollow = true;
  rules.OwnerOnly = true;
  const bool ok = ReadRegularFile(FileOf(dir, key), rules, data, error);
  if (!ok || data.size() < sizeof kMagic + 8) return false;
  const std::string_view body(data.data(), data.size() - 8);
  Reader sum(std::string_view(data).substr(body.size()));
  const uint64_t stored = sum.U32() | static_cast<uint64_t>(sum.U32()) << 32;
  if (stored != Fnv1a(body)) return false;

  // The definitions point into the file's text, which the tree keeps.
  Reader in(body);
  if (in.Bytes(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic) || in.U32() != kFormat ||
      in.Text() != key)
    return false;
  const uint32_t warningCount = in.U32();
  if (!in.Ok() || warningCount > in.Left() / 4) return false;
  std::vector<std::string> found;
  for (uint32_t n = 0; n < warningCount; ++n) found.emplace_back(in.Text());
  const uint32_t count = in.U32();
  // Each object takes at least 12 lengths, 3 bytes and an arc count.
  if (!in.Ok() || count > in.Left() / 55) return false;
  struct Loaded {
    MibObject Object;
    Arcs Oid;
  };
  std::vector<Loaded> objects(count);
  for (Loaded& l : objects) {
    MibObject& o = l.Object;
    for (std::string_view* field : Texts(o)) *field = in.Text();
    const uint8_t kind = in.U8(), base = in.U8(), implied = in.U8();
    if (kind > static_cast<uint8_t>(NodeKind::Other) ||
        base > static_cast<uint8_t>(BaseType::Bits) || implied > 1)
      return false;
    o.Kind = static_cast<NodeKind>(kind);
    o.Base = static_cast<BaseType>(base);
    o.Implied = implied != 0;
    o.FromFile = true;
    const uint32_t arcs = in.U32();
    if (!in.Ok() || arcs == 0 || arcs > in.Left() / 4) return false;
    l.Oid.resize(arcs);
    for (uint32_t& a : l.Oid) a = in.U32();
  }
  if (!in.Ok() || in.Left() != 0) return false;

  // Good: the views move into texts the tree keeps.
  const std::string_view kept = tree.Keep(std::move(data));
  const auto rebase = [&](std::string_view v) {
    return v.empty() ? v : kept.substr(static_cast<size_t>(v.data() - body.data()), v.size());
  };
  for (Loaded& l : objects) {
    MibObject& o = l.Object;
    for (std::string_view* field : Texts(o)) *field = rebase(*field);
    tree.Add(o, std::move(l.Oid));
  }
  warnings.insert(warnings.end(), found.begin(), found.end());
  return true;
}

void Write(const std::string& dir, const std::string& key,
           const std::vector<const MibObject*>& objects, const std::vector<std::string>& warnings) {
  if (dir.empty() || dir[0] != '/') return;
  MakeDirs(dir);
  if (!TrustedDir(dir)) return;
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kFormat);
  PutText(out, key);
  PutU32(out, static_cast<uint32_t>(warnings.size()));
  for (const std::string& w : warnings) PutText(out, w);
  PutU32(out, static_cast<uint32_t>(objects.size()));
  for (const MibObject* o : objects) {
    MibObject copy = *o;
    for (const std::string_view* field : Texts(copy)) PutText(out, *field);
    out += static_cast<char>(o->Kind);
    out += static_cast<char>(o->Base);
    out += static_cast<char>(o->Implied ? 1 : 0);
    PutU32(out, static_cast<uint32_t>(o->Oid.size()));
    for (uint32_t a : o->Oid) PutU32(out, a);
  }
  PutU64(out, Fnv1a(out));

  // Written under a temporary name and renamed: a reader sees the old file or
  // the whole new one.
  const std::string path = FileOf(dir, key);
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = close(fd) == 0 && done == out.size();
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

}  // namespace kelvast::mib::cache
