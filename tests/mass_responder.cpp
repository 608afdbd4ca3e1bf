// One process that plays many SNMP agents: bound to 0.0.0.0 on one UDP port, it
// answers version-1 and 2c GETs sent to any address of a range (127.1.0.0/16 by
// default; inside a network namespace all of 127.0.0.0/8 is local), each reply
// sent from the address that was asked and carrying the request's own
// request-id. What the agents know and which of them exist is in mass_agents.h.
//
//   kelvast_mass_responder [--port N] [--range A.B.C.D/LEN] [--exist PERMILLE]
//       [--loss PERMILLE] [--wrong PERMILLE] [--closed A.B.C.D/LEN]...
//       [--community TEXT] [--seed N]
//
//   --exist   share of the range's addresses that answer (the rest stay silent)
//   --loss    share of requests dropped at random (a retry may get through)
//   --wrong   share of the existing agents that answer from a wrong address
//   --closed  blocks whose requests an nftables reject rule answers with ICMP
//             port-unreachable; meant for a private network namespace only (the
//             rule and the ICMP rate-limit settings apply to the whole namespace)
//
// It prints "ready" on its standard output once it receives, runs until SIGTERM
// or SIGINT, and then prints its counters on standard error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mass_agents.h"

namespace {

// Set by the handler and read by the receive loop; volatile sig_atomic_t is the type that a signal
// handler may portably write while the main code reads it.
volatile sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

// Base has to have its host bits clear, because Answer compares the masked address with it;
// ParseCidr keeps that so. Exist, Loss and Wrong are shares out of 1000: 0 picks nothing and 1000
// picks everything.
struct Config {
  int Port = 161;
  uint32_t Base = 0x7F010000u;  // 127.1.0.0
  uint32_t Mask = 0xFFFF0000u;
  uint32_t Exist = 1000;
  uint32_t Loss = 0;
  uint32_t Wrong = 0;
  std::vector<std::string> Closed;
  std::string Community = MassAgents::Community;
  uint64_t Seed = 1;
};

bool ParseCidr(const std::string& text, uint32_t& base, uint32_t& mask) {
  const size_t slash = text.find('/');
  in_addr a{};
  if (inet_pton(AF_INET, text.substr(0, slash).c_str(), &a) != 1) return false;
  int len = 32;
  if (slash != std::string::npos) len = std::atoi(text.c_str() + slash + 1);
  if (len < 0 || len > 32) return false;
  // A 32-bit value may not be shifted by 32, so length 0 needs its own case.
  mask = len == 0 ? 0 : 0xFFFFFFFFu << (32 - len);
  base = ntohl(a.s_addr) & mask;
  return true;
}

// A BER reader over one request; any malformation makes ok false.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  // Once false it is never set back, so a caller may make a row of calls and test it once, before
  // using any of the results.
  bool ok = true;

  // Reads a header; gives the content's start and length.
  bool Header(uint8_t& tag, const uint8_t*& content, size_t& length) {
    // The assignment doubles as the return value: it records the failure and returns false.
    if (end - p < 2) return ok = false;
    tag = *p++;
    size_t n = *p++;
    // In the long form the low seven bits count the length bytes that follow: 82 01 2C gives count
    // 2 and length 0x012C = 300. Count 0, the indefinite form, is refused, and the limit of three
    // bytes keeps n within 24 bits.
    if (n & 0x80) {
      const size_t count = n & 0x7F;
      if (count == 0 || count > 3 || static_cast<size_t>(end - p) < count) return ok = false;
      n = 0;
      for (size_t i = 0; i < count; ++i) n = (n << 8) | *p++;
    }
    // Content that would run past the datagram is refused here, so callers can read length bytes
    // from content, or add length to p, without a bounds check of their own.
    if (static_cast<size_t>(end - p) < n) return ok = false;
    content = p;
    length = n;
    return true;
  }
  // Reads an item with the given tag and steps over its content.
  bool Item(uint8_t want, const uint8_t*& content, size_t& length) {
    uint8_t tag = 0;
    if (!Header(tag, content, length) || tag != want) return ok = false;
    p = content + length;
    return true;
  }
  // Enters a constructed item with the given tag.
  bool Enter(uint8_t want, size_t& length) {
    uint8_t tag = 0;
    const uint8_t* content = nullptr;
    // Unlike Item, this leaves p on the first byte of the content, so the next read gets the first
    // nested item. The caller uses length to work out where the item ends.
    if (!Header(tag, content, length) || tag != want) return ok = false;
    return true;
  }
};

// Must agree with PutHeader on the bytes used: tag plus one length byte below 128, two below 256,
// otherwise three. Answer adds up sizes with it before writing, so a mismatch would make the
// enclosing lengths wrong.
size_t HeaderSize(size_t length) {
  if (length < 0x80) return 2;
  if (length < 0x100) return 3;
  return 4;
}
size_t ItemSize(size_t length) {
  return HeaderSize(length) + length;
}

// Writes the tag and the shortest length form for lengths up to 65535 and returns the position
// after them. It checks no space; Answer compares the whole message with kDatagram before the
// first call.
uint8_t* PutHeader(uint8_t* out, uint8_t tag, size_t length) {
  *out++ = tag;
  if (length < 0x80) {
    *out++ = static_cast<uint8_t>(length);
  } else if (length < 0x100) {
    *out++ = 0x81;
    *out++ = static_cast<uint8_t>(length);
  } else {
    *out++ = 0x82;
    *out++ = static_cast<uint8_t>(length >> 8);
    *out++ = static_cast<uint8_t>(length);
  }
  return out;
}
uint8_t* PutItem(uint8_t* out, uint8_t tag, const void* content, size_t length) {
  out = PutHeader(out, tag, length);
  std::memcpy(out, content, length);
  return out + length;
}

// The encoded OIDs the agents know.
const uint8_t kSysDescr[] = {0x2B, 6, 1, 2, 1, 1, 1, 0};
const uint8_t kSysUpTime[] = {0x2B, 6, 1, 2, 1, 1, 3, 0};
const uint8_t kSysName[] = {0x2B, 6, 1, 2, 1, 1, 5, 0};

bool SameOid(const uint8_t* oid, size_t length, const uint8_t (&known)[8]) {
  return length == sizeof(known) && std::memcmp(oid, known, sizeof(known)) == 0;
}

constexpr size_t kMaxBindings = 32;
constexpr size_t kDatagram = 1500;

// Oid points into the request's buffer and is not a copy, so the request has to stay untouched
// until the reply has been written.
struct Binding {
  const uint8_t* Oid;
  size_t OidLength;
  uint8_t Tag;
  std::string Value;
};

class Responder {
 public:
  // The state is made odd because the xorshift in Lose would stay at zero forever if it started
  // there. Seeds 2 and 3 therefore give the same sequence. The config is held by reference and
  // must outlive this object.
  explicit Responder(const Config& config) : FConfig(config), FRandom(config.Seed | 1) {}

  // Builds the reply to one request sent to address; false when none is due.
  bool Answer(const uint8_t* data, size_t size, uint32_t address, uint8_t* out, size_t& outSize) {
    if ((address & FConfig.Mask) != FConfig.Base) return false;
    if (!MassAgents::Exists(address, FConfig.Exist)) return false;
    Reader r{data, data + size};
    size_t length = 0;
    const uint8_t *version = nullptr, *community = nullptr, *id = nullptr, *skip = nullptr;
    size_t versionLength = 0, communityLength = 0, idLength = 0, skipLength = 0;
    // These calls go unchecked one by one: a failure anywhere leaves r.ok false, and the test
    // below looks at that before it touches version or community. 0xA0 is the GetRequest tag, so
    // other request types get no reply.
    r.Enter(0x30, length);
    r.Item(0x02, version, versionLength);
    r.Item(0x04, community, communityLength);
    r.Enter(0xA0, length);
    r.Item(0x02, id, idLength);
    r.Item(0x02, skip, skipLength);
    r.Item(0x02, skip, skipLength);
    size_t listLength = 0;
    r.Enter(0x30, listLength);
    // On the wire, version 0 is SNMPv1 and 1 is v2c.
    if (!r.ok || versionLength != 1 || version[0] > 1) return false;
    if (communityLength != FConfig.Community.size() ||
        std::memcmp(community, FConfig.Community.data(), communityLength) != 0)
      return false;
    const bool v1 = version[0] == 0;
    size_t count = 0;
    int errorStatus = 0, errorIndex = 0;
    const uint8_t* listEnd = r.p + listLength;
    // Bindings past kMaxBindings are left out of the reply. The limit also keeps errorIndex small
    // enough for the single byte it is written in.
    while (r.ok && r.p < listEnd && count < kMaxBindings) {
      size_t bindingLength = 0;
      const uint8_t* oid = nullptr;
      size_t oidLength = 0;
      r.Enter(0x30, bindingLength);
      const uint8_t* next = r.p + bindingLength;
      r.Item(0x06, oid, oidLength);
      if (!r.ok) return false;
      // Jumps to the end of the binding, which steps over the request's value whatever its type.
      r.p = next;
      Binding& b = FBindings[count++];
      b.Oid = oid;
      b.OidLength = oidLength;
      if (SameOid(oid, oidLength, kSysDescr)) {
        b.Tag = 0x04;
        b.Value = MassAgents::SysDescr(address);
      } else if (SameOid(oid, oidLength, kSysName)) {
        b.Tag = 0x04;
        b.Value =
            "mass-" + std::to_string((address >> 8) & 0xFF) + "-" + std::to_string(address & 0xFF);
      } else if (SameOid(oid, oidLength, kSysUpTime)) {
        b.Tag = 0x43;
        b.Value.assign("\x01\x00\x00\x00", 4);
        b.Value[1] = static_cast<char>(address >> 8);
        b.Value[2] = static_cast<char>(address);
      } else if (v1) {
        b.Tag = 0x05;
        b.Value.clear();
        // Only the first unknown OID is reported. count has already been advanced, so the index
        // starts at 1 as SNMP wants: an unknown second binding gives 2.
        if (errorStatus == 0) {
          errorStatus = 2;  // noSuchName
          errorIndex = static_cast<int>(count);
        }
      } else {
        // In version 2c an unknown OID is marked in its own binding, the error status stays 0 and
        // the other bindings keep their values.
        b.Tag = 0x80;  // noSuchObject
        b.Value.clear();
      }
    }
    if (!r.ok) return false;
    if (v1 && errorStatus != 0) {
      // Version 1 sends the request's bindings back unchanged with the error.
      for (size_t i = 0; i < count; ++i) {
        FBindings[i].Tag = 0x05;
        FBindings[i].Value.clear();
      }
    }
    // BER puts each length before its content, so sizes are added up from the inside out first.
    // For one sysUpTime binding, a four-byte request-id and the community "meadow": list 18, pdu 6
    // + 6 + 20 = 32, message 3 + 8 + 34 = 45, and 47 bytes in all.
    size_t list = 0;
    for (size_t i = 0; i < count; ++i)
      list += ItemSize(ItemSize(FBindings[i].OidLength) + ItemSize(FBindings[i].Value.size()));
    const size_t pdu = ItemSize(idLength) + 2 * ItemSize(1) + ItemSize(list);
    const size_t message = ItemSize(1) + ItemSize(communityLength) + ItemSize(pdu);
    // Has to come before the first write, since out has room for kDatagram bytes. A reply that
    // would be larger is not sent at all.
    if (ItemSize(message) > kDatagram) return false;
    uint8_t* p = PutHeader(out, 0x30, message);
    p = PutItem(p, 0x02, version, 1);
    p = PutItem(p, 0x04, community, communityLength);
    p = PutHeader(p, 0xA2, pdu);
    // The request-id is copied as raw bytes, so it goes back in the very encoding the requester
    // chose.
    p = PutItem(p, 0x02, id, idLength);
    const uint8_t status = static_cast<uint8_t>(errorStatus),
                  index = static_cast<uint8_t>(errorIndex);
    p = PutItem(p, 0x02, &status, 1);
    p = PutItem(p, 0x02, &index, 1);
    p = PutHeader(p, 0x30, list);
    for (size_t i = 0; i < count; ++i) {
      const Binding& b = FBindings[i];
      p = PutHeader(p, 0x30, ItemSize(b.OidLength) + ItemSize(b.Value.size()));
      p = PutItem(p, 0x06, b.Oid, b.OidLength);
      p = PutItem(p, b.Tag, b.Value.data(), b.Value.size());
    }
    outSize = static_cast<size_t>(p - out);
    return true;
  }

  // True when this request is to be lost.
  bool Lose() {
    if (FConfig.Loss == 0) return false;
    FRandom ^= FRandom << 13;
    FRandom ^= FRandom >> 7;
    FRandom ^= FRandom << 17;
    return FRandom % 1000u < FConfig.Loss;
  }

 private:
  const Config& FConfig;
  uint64_t FRandom;
  // Reused by every call to Answer; entries from count on are left over from earlier requests.
  Binding FBindings[kMaxBindings];
};

// Feeds input to the command's standard input. pclose waits for the command, and its status is 0
// only when the shell exited with 0.
bool RunCommand(const std::string& command, const std::string& input) {
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  fwrite(input.data(), 1, input.size(), pipe);
  return pclose(pipe) == 0;
}

// A setting that cannot be opened is passed over in silence, so it does not stop the start.
void WriteSetting(const char* path, const char* value) {
  if (FILE* f = std::fopen(path, "w")) {
    std::fputs(value, f);
    std::fclose(f);
  }
}

const char* kTable = "kelvast_mass";

bool InstallRejectRules(const Config& config) {
  std::string set;
  for (const std::string& block : config.Closed) set += (set.empty() ? "" : ", ") + block;
  const std::string rules = std::string("table ip ") + kTable +
                            " {\n  chain input {\n    type filter hook input priority 0; "
                            "policy accept;\n    ip daddr { " +
                            set + " } udp dport " + std::to_string(config.Port) +
                            " reject\n  }\n}\n";
  // Every rejected request is to give its ICMP error, not only a rate-limited few.
  WriteSetting("/proc/sys/net/ipv4/icmp_ratelimit", "0");
  WriteSetting("/proc/sys/net/ipv4/icmp_msgs_per_sec", "100000000");
  WriteSetting("/proc/sys/net/ipv4/icmp_msgs_burst", "100000000");
  return RunCommand("nft -f -", rules);
}

void RemoveRejectRules() {
  RunCommand(std::string("nft delete table ip ") + kTable + " 2>/dev/null", "");
}

int Usage() {
  std::fprintf(stderr,
               "usage: kelvast_mass_responder [--port N] [--range CIDR] [--exist PERMILLE] "
               "[--loss PERMILLE] [--wrong PERMILLE] [--closed CIDR]... [--community TEXT] "
               "[--seed N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument standing alone is a usage error whatever it
    // says.
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      config.Port = std::atoi(value.c_str());
    } else if (arg == "--range") {
      if (!ParseCidr(value, config.Base, config.Mask)) return Usage();
    } else if (arg == "--exist") {
      config.Exist = static_cast<uint32_t>(std::atoi(value.c_str()));
    } else if (arg == "--loss") {
      config.Loss = static_cast<uint32_t>(std::atoi(value.c_str()));
    } else if (arg == "--wrong") {
      config.Wrong = static_cast<uint32_t>(std::atoi(value.c_str()));
    } else if (arg == "--closed") {
      uint32_t base = 0, mask = 0;
      if (!ParseCidr(value, base, mask)) return Usage();
      config.Closed.push_back(value);
    } else if (arg == "--community") {
      config.Community = value;
    } else if (arg == "--seed") {
      config.Seed = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return Usage();
    }
  }

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::perror("socket"), 1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // The socket is bound to all addresses, so this is how each datagram comes with the address it
  // was sent to. Without it the loop below could not tell which agent was asked.
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
  // 32 MiB, to hold bursts of requests. The FORCE options may pass the system's limit but need
  // CAP_NET_ADMIN; without it the plain options ask for the same size and the kernel caps it.
  const int buffer = 32 << 20;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof(buffer)) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof(buffer)) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(config.Port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    return std::perror("bind"), 1;
  // Done before "ready" is printed, so whoever waits for that line finds the closed blocks already
  // rejecting.
  if (!config.Closed.empty() && !InstallRejectRules(config)) {
    std::fprintf(stderr, "kelvast_mass_responder: nft did not take the reject rule\n");
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;  // no SA_RESTART: a blocked receive returns EINTR
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::printf("ready\n");
  // Standard output is fully buffered when it is a pipe, so without the flush a waiting parent
  // would not see the line.
  std::fflush(stdout);

  constexpr size_t kBatch = 256;
  constexpr size_t kControl = CMSG_SPACE(sizeof(in_pktinfo));
  // Static because the two data arrays alone take 2 * 256 * 1500 = 768000 bytes, a lot for a
  // stack.
  static uint8_t inData[kBatch][kDatagram], outData[kBatch][kDatagram];
  alignas(cmsghdr) static uint8_t inControl[kBatch][kControl], outControl[kBatch][kControl];
  static mmsghdr in[kBatch], out[kBatch];
  static iovec inVec[kBatch], outVec[kBatch];
  static sockaddr_in from[kBatch], to[kBatch];
  Responder responder(config);
  uint64_t received = 0, answered = 0, lost = 0, wrong = 0, silent = 0;

  while (!gStop) {
    // recvmmsg overwrites the name and control lengths with what it received, so every header is
    // set up again before each call.
    for (size_t i = 0; i < kBatch; ++i) {
      inVec[i] = {inData[i], kDatagram};
      in[i].msg_hdr = msghdr{};
      in[i].msg_hdr.msg_name = &from[i];
      in[i].msg_hdr.msg_namelen = sizeof(from[i]);
      in[i].msg_hdr.msg_iov = &inVec[i];
      in[i].msg_hdr.msg_iovlen = 1;
      in[i].msg_hdr.msg_control = inControl[i];
      in[i].msg_hdr.msg_controllen = kControl;
    }
    // MSG_WAITFORONE blocks until one datagram is there and then takes only those already waiting,
    // so a lone request is answered at once instead of waiting for a full batch.
    const int n = recvmmsg(fd, in, kBatch, MSG_WAITFORONE, nullptr);
    if (n < 0) {
      // After a signal this goes back to the loop condition, which sees gStop.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      std::perror("recvmmsg");
      break;
    }
    size_t count = 0;
    for (int i = 0; i < n; ++i) {
      ++received;
      in_addr asked{};
      bool haveAsked = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&in[i].msg_hdr); c; c = CMSG_NXTHDR(&in[i].msg_hdr, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof(info));
          asked = info.ipi_addr;
          haveAsked = true;
        }
      }
      const uint32_t address = ntohl(asked.s_addr);
      size_t size = 0;
      // The reply is built straight into the next free output slot. count moves on only at the end
      // of the loop body, so the slot of a silent or lost request is simply written over by the
      // next one.
      if (!haveAsked ||
          !responder.Answer(inData[i], in[i].msg_len, address, outData[count], size)) {
        ++silent;
        continue;
      }
      // Asked only once a reply is due, so requests that get silence anyway neither count as lost
      // nor use up a random number.
      if (responder.Lose()) {
        ++lost;
        continue;
      }
      in_addr source = asked;
      // Depends on the address alone, so an agent gives the same result on every retry, unlike the
      // random loss above.
      if (MassAgents::AnswersFromWrongAddress(address, config.Wrong)) {
        source.s_addr = htonl((address & 0xFF00FFFFu) | (MassAgents::WrongSecondOctet << 16));
        ++wrong;
      }
      to[count] = from[i];
      outVec[count] = {outData[count], size};
      msghdr& h = out[count].msg_hdr;
      h = msghdr{};
      h.msg_name = &to[count];
      h.msg_namelen = sizeof(to[count]);
      h.msg_iov = &outVec[count];
      h.msg_iovlen = 1;
      h.msg_control = outControl[count];
      h.msg_controllen = kControl;
      cmsghdr* c = CMSG_FIRSTHDR(&h);
      c->cmsg_level = IPPROTO_IP;
      c->cmsg_type = IP_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
      in_pktinfo info{};
      // On sending, ipi_spec_dst sets the source address of the packet; the socket's own binding
      // names none.
      info.ipi_spec_dst = source;
      std::memcpy(CMSG_DATA(c), &info, sizeof(info));
      ++count;
    }
    size_t done = 0;
    while (done < count) {
      // May send fewer than asked, so the loop goes on from done. An error is returned only when
      // the first message of the call fails, which is why stepping done by one skips exactly that
      // message.
      const int sent = sendmmsg(fd, out + done, static_cast<unsigned>(count - done), 0);
      if (sent < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS || errno == ECONNREFUSED)
          continue;
        ++done;  // this one cannot go; the rest may
        continue;
      }
      done += static_cast<size_t>(sent);
    }
    answered += count;
  }
  // Reached after a signal and after a receive error alike. The table belongs to the kernel and
  // would otherwise go on rejecting after the process ends.
  if (!config.Closed.empty()) RemoveRejectRules();
  std::fprintf(stderr,
               "kelvast_mass_responder: received %llu, answered %llu (from a wrong address %llu), "
               "lost on purpose %llu, silent %llu\n",
               static_cast<unsigned long long>(received), static_cast<unsigned long long>(answered),
               static_cast<unsigned long long>(wrong), static_cast<unsigned long long>(lost),
               static_cast<unsigned long long>(silent));
  close(fd);
  return 0;
}
