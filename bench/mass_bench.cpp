// Many agents at once: rates and CPU cost of GETs to every address of a range
// (127.1.0.0/16 by default) that tests/mass_responder.cpp plays, for
//   floor    a raw UDP sender against `echo` (this program), the same system calls
//            as the engine with no SNMP work on either side: the floor
//   kelvast  TSNMPAsync, v2c GET of sysDescr.0
//   netsnmp  net-snmp's asynchronous API (snmp_sess_async_send), one session,
//            each PDU addressed through its transport data
// Each prints one line: mode, count, window, seconds, rate, answered, lost,
// misattributed, CPU microseconds per answered GET (this process only).
//
//   kelvast_mass_bench echo PORT
//   kelvast_mass_bench expect COUNT PERMILLE   (agents that exist, see mass_agents.h)
//   kelvast_mass_bench floor|kelvast|netsnmp COUNT WINDOW [PORT]
#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mass_agents.h"
#include "snmp/snmpasync.h"

namespace {

// Plays one role per process: main reads the mode and then echoes datagrams, counts the agents
// that exist, or hands count, window and port to one of three senders. A sender notes wall and CPU
// time, then asks kBase, kBase + 1 and so on with window as the limit on requests outstanding, and
// replies make room for further requests. The two SNMP senders keep the address asked beside each
// request and compare the reply's text with SysDescrOf of that address. Print turns a sender's
// totals into its result line. Addresses are held in host byte order so that an index can simply
// be added.
constexpr uint32_t kBase = 0x7F010000u;

// User and system time are added because much of a sender's cost is spent in the kernel's socket
// calls. The sum covers the whole process since its start, so callers subtract an earlier reading.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The steady clock does not jump when the system time is set. Its zero is arbitrary, so only
// differences between two readings mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lost is not passed in but derived as count - answered, so requests never sent count as lost too.
// Example: 0.5 s of CPU for 50,000 answers prints cpu_us_per_get=10.00; with no answers it prints
// 0.00 instead of dividing by zero.
void Print(const char* mode, uint32_t count, uint32_t window, double seconds, uint64_t answered,
           uint64_t misattributed, double cpu) {
  std::printf(
      "mode=%s count=%u window=%u seconds=%.3f rate=%.0f answered=%llu lost=%llu "
      "misattributed=%llu cpu_us_per_get=%.2f\n",
      mode, count, window, seconds, answered / seconds, static_cast<unsigned long long>(answered),
      static_cast<unsigned long long>(count - answered),
      static_cast<unsigned long long>(misattributed), answered ? cpu * 1e6 / answered : 0.0);
}

std::string SysDescrOf(uint32_t address) {
  return "Kelvast mass agent " + std::to_string(address >> 24) + "." +
         std::to_string((address >> 16) & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) +
         "." + std::to_string(address & 0xFF);
}

// The floor's echo half: every datagram back to its sender, from the address asked.
int Echo(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1, buffer = 32 << 20;
  // Makes the kernel attach to each datagram the local address it was sent to. One socket serves
  // the whole range, so this is the only way to know which address was asked.
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  // sin_addr is left zero, the wildcard address, so the socket receives for every address of the
  // range.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return 1;
  std::printf("ready\n");
  // Through a pipe stdout is block buffered; without the flush a script waiting for "ready" would
  // not see it, since the loop below does not end.
  std::fflush(stdout);
  constexpr int kBatch = 256;
  static char data[kBatch][2048];
  alignas(cmsghdr) static char control[kBatch][64];
  static mmsghdr msgs[kBatch];
  static iovec vec[kBatch];
  static sockaddr_in from[kBatch];
  for (;;) {
    // The headers are set up anew each round: receiving overwrites the name and control lengths,
    // and the reply below shortens iov_len to the size of the last datagram.
    for (int i = 0; i < kBatch; ++i) {
      vec[i] = {data[i], sizeof data[i]};
      msgs[i].msg_hdr = msghdr{&from[i], sizeof from[i], &vec[i], 1, control[i], 64, 0};
    }
    // MSG_WAITFORONE blocks for the first datagram only, then takes whatever else is already
    // queued, so a batch is never held back until it is full.
    const int n = recvmmsg(fd, msgs, kBatch, MSG_WAITFORONE, nullptr);
    if (n <= 0) continue;
    for (int i = 0; i < n; ++i) {
      vec[i].iov_len = msgs[i].msg_len;
      // The received IP_PKTINFO goes back as it is: its ipi_addr becomes the source.
      for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c; c = CMSG_NXTHDR(&msgs[i].msg_hdr, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          // On sending, the kernel takes the source address from ipi_spec_dst, not from ipi_addr.
          // Interface 0 leaves the choice of interface to routing.
          info.ipi_spec_dst = info.ipi_addr;
          info.ipi_ifindex = 0;
          std::memcpy(CMSG_DATA(c), &info, sizeof info);
        }
      }
    }
    int done = 0;
    while (done < n) {
      const int sent = sendmmsg(fd, msgs + done, static_cast<unsigned>(n - done), 0);
      // sendmmsg may send only part of the batch, and the loop goes on from there. An error
      // concerns the first message left, which is skipped so that the loop cannot stick on it.
      done += sent > 0 ? sent : 1;
    }
  }
}

// The floor's sender: COUNT datagrams of a GET's size, WINDOW of them outstanding.
int Floor(uint32_t count, uint32_t window, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  const int buffer = 32 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer);
  constexpr int kBatch = 64;
  // All destinations are built before the clocks are read, so this work is not part of the
  // figures.
  std::vector<sockaddr_in> to(count);
  for (uint32_t i = 0; i < count; ++i) {
    to[i].sin_family = AF_INET;
    to[i].sin_port = htons(static_cast<uint16_t>(port));
    to[i].sin_addr.s_addr = htonl(kBase + i);
  }
  char payload[48] = {};
  static char data[kBatch][2048];
  mmsghdr out[kBatch], in[kBatch];
  iovec outVec[kBatch], inVec[kBatch];
  uint32_t sent = 0, received = 0;
  const double cpu0 = CpuSeconds(), t0 = Now();
  double last = t0;
  while (received < count) {
    int n = 0;
    // The batch ends at 64 messages, at the last address or at a full window. With 100 sent, 90
    // received and a window of 64, 10 are outstanding and n stops at 54.
    while (n < kBatch && sent + n < count && sent + n - received < window) {
      outVec[n] = {payload, sizeof payload};
      out[n].msg_hdr = msghdr{&to[sent + n], sizeof(sockaddr_in), &outVec[n], 1, nullptr, 0, 0};
      ++n;
    }
    if (n > 0) {
      const int s = sendmmsg(fd, out, static_cast<unsigned>(n), 0);
      // Only what the kernel accepted is counted; the rest of the batch is built again from the
      // same addresses in the next round.
      if (s > 0) sent += static_cast<uint32_t>(s);
    }
    for (int i = 0; i < kBatch; ++i) {
      inVec[i] = {data[i], sizeof data[i]};
      in[i].msg_hdr = msghdr{nullptr, 0, &inVec[i], 1, nullptr, 0, 0};
    }
    const int r = recvmmsg(fd, in, kBatch, MSG_DONTWAIT, nullptr);
    if (r > 0) {
      received += static_cast<uint32_t>(r);
      last = Now();
    } else if (n == 0) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 100);
      if (Now() - last > 1.0) break;  // what is still out is lost
    }
  }
  // The time runs to the last reply, so the closing second of silence does not lower the rate.
  // Misattributed is 0 because the senders of the echoes are not looked at.
  Print("floor", count, window, last - t0, received, 0, CpuSeconds() - cpu0);
  return 0;
}

int Kelvast(uint32_t count, uint32_t window, int port) {
  using namespace kelvast;
  const std::vector<std::string> oids = {"1.3.6.1.2.1.1.1.0"};
  TSNMPAsync engine;
  engine.MaxInFlight = window;
  engine.Timeout = 1000;
  engine.Retries = 1;
  uint32_t next = 0;
  uint64_t answered = 0, wrong = 0;
  const double cpu0 = CpuSeconds(), t0 = Now();
  // The first function hands out requests until it returns false; the second receives the results.
  // Both work on the locals captured by reference.
  engine.Run(
      [&](TAsyncRequest& r) {
        if (next >= count) return false;
        r.Target = MakeUDPAddress4(kBase + next, static_cast<uint16_t>(port));
        r.Version = SnmpVersion::V2c;
        r.Community = "meadow";
        r.Oids = &oids;
        // Moves on to the next address, so it must come after Target is set. The tag brings the
        // address back with the result for the check below.
        r.Tag = kBase + next++;
        return true;
      },
      [&](const TAsyncRequest& r, const TAsyncResult& result) {
        if (result.Status != TAsyncStatus::Answered) return;
        ++answered;
        // The count is tested first so that a reply without bindings is counted as wrong and
        // Variable(0) is not asked for.
        if (result.Reply->VariableCount() < 1 ||
            result.Reply->Variable(0).ValueText != SysDescrOf(static_cast<uint32_t>(r.Tag)))
          ++wrong;
      });
  Print("kelvast", count, window, Now() - t0, answered, wrong, CpuSeconds() - cpu0);
  const TAsyncCounters& c = engine.Counters();
  std::printf("  sent=%llu retries=%llu timeout=%llu unmatched=%llu kernel_drops=%llu\n",
              static_cast<unsigned long long>(c.Sent), static_cast<unsigned long long>(c.Retries),
              static_cast<unsigned long long>(c.TimedOut),
              static_cast<unsigned long long>(c.Unmatched),
              static_cast<unsigned long long>(c.KernelDrops));
  return 0;
}

struct NetSnmpRun {
  uint64_t answered = 0, lost = 0, wrong = 0, outstanding = 0;
};

// One is allocated per request and reaches the callback as its magic pointer. The callback deletes
// it at the final outcome; if sending fails, the send loop does.
struct NetSnmpAsk {
  NetSnmpRun* Run;
  uint32_t Address;
};

// Called by the library from within snmp_sess_read or snmp_sess_timeout. Any final outcome lowers
// outstanding, which lets NetSnmp send another request; one that is not a received message counts
// as lost.
int NetSnmpCallback(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  // A retransmission is only announced; the request stays out.
  if (operation == NETSNMP_CALLBACK_OP_RESEND) return 1;
  auto* ask = static_cast<NetSnmpAsk*>(magic);
  NetSnmpRun* run = ask->Run;
  --run->outstanding;
  if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
    ++run->lost;
  } else {
    ++run->answered;
    // The value names the agent that answered.
    const netsnmp_variable_list* v = pdu->variables;
    if (!v || v->type != ASN_OCTET_STR ||
        std::string(reinterpret_cast<const char*>(v->val.string), v->val_len) !=
            SysDescrOf(ask->Address))
      ++run->wrong;
  }
  delete ask;
  return 1;
}

int NetSnmp(uint32_t count, uint32_t window, int port) {
  // Both switches must be set before init_snmp, which would otherwise deal with the library's
  // persistent files.
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  init_snmp("kelvast_mass_bench");
  netsnmp_session init;
  snmp_sess_init(&init);
  const std::string peer = "udp:127.1.0.0:" + std::to_string(port);
  init.peername = const_cast<char*>(peer.c_str());
  init.version = SNMP_VERSION_2c;
  init.community = reinterpret_cast<u_char*>(const_cast<char*>("meadow"));
  init.community_len = 6;
  init.retries = 1;
  // In microseconds: one second before the single retry.
  init.timeout = 1000000;
  void* sp = snmp_sess_open(&init);
  if (!sp) {
    std::fprintf(stderr, "snmp_sess_open failed\n");
    return 1;
  }
  NetSnmpRun run;
  oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
  uint32_t next = 0;
  const double cpu0 = CpuSeconds(), t0 = Now();
  while (next < count || run.outstanding > 0) {
    while (next < count && run.outstanding < window) {
      netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
      snmp_add_null_var(pdu, name, 9);
      // The address of this request: the library sends each PDU to the remote
      // address of its transport data when there is one.
      auto* to =
          static_cast<netsnmp_indexed_addr_pair*>(calloc(1, sizeof(netsnmp_indexed_addr_pair)));
      to->remote_addr.sin.sin_family = AF_INET;
      to->remote_addr.sin.sin_port = htons(static_cast<uint16_t>(port));
      to->remote_addr.sin.sin_addr.s_addr = htonl(kBase + next);
      // The PDU owns this block from here on and the library releases it with free, hence calloc
      // and not new.
      pdu->transport_data = to;
      pdu->transport_data_length = sizeof(netsnmp_indexed_addr_pair);
      auto* ask = new NetSnmpAsk{&run, kBase + next};
      ++next;
      // Zero means the request was not sent: the PDU is still ours to free and no callback will
      // delete ask. As next has already moved on, the address is not tried again.
      if (snmp_sess_async_send(sp, pdu, NetSnmpCallback, ask) == 0) {
        snmp_free_pdu(pdu);
        delete ask;
        ++run.lost;
        continue;
      }
      ++run.outstanding;
    }
    int fds = 0, block = 0;
    fd_set set;
    FD_ZERO(&set);
    timeval tv{};
    snmp_sess_select_info(sp, &fds, &set, &tv, &block);
    const int ready = select(fds, &set, nullptr, nullptr, block ? nullptr : &tv);
    // Reading runs the callbacks of the replies that came in; with nothing to read,
    // snmp_sess_timeout resends or gives up requests that are due. Either may open the window for
    // the inner loop.
    if (ready > 0)
      snmp_sess_read(sp, &set);
    else if (ready == 0)
      snmp_sess_timeout(sp);
  }
  Print("netsnmp", count, window, Now() - t0, run.answered, run.wrong, CpuSeconds() - cpu0);
  snmp_sess_close(sp);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the general argument check because echo takes a single number. Echo returns only
  // when bind fails.
  if (argc >= 3 && std::string(argv[1]) == "echo") return Echo(std::atoi(argv[2]));
  if (argc >= 4 && std::string(argv[1]) == "expect") {
    // How many agents of the first COUNT addresses exist at PERMILLE.
    const uint32_t count = static_cast<uint32_t>(std::atoi(argv[2]));
    uint32_t n = 0;
    // Walks the same addresses as the senders, so the number printed is the answered count to
    // expect from a run without loss.
    for (uint32_t i = 0; i < count; ++i)
      n += MassAgents::Exists(kBase + i, static_cast<uint32_t>(std::atoi(argv[3]))) ? 1 : 0;
    std::printf("%u\n", n);
    return 0;
  }
  if (argc < 4) {
    std::fprintf(
        stderr,
        "usage: kelvast_mass_bench echo PORT | floor|kelvast|netsnmp COUNT WINDOW [PORT]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const uint32_t count = static_cast<uint32_t>(std::atoi(argv[2]));
  const uint32_t window = static_cast<uint32_t>(std::atoi(argv[3]));
  const int port = argc > 4 ? std::atoi(argv[4]) : 161;
  if (mode == "floor") return Floor(count, window, port);
  if (mode == "kelvast") return Kelvast(count, window, port);
  if (mode == "netsnmp") return NetSnmp(count, window, port);
  return 2;
}
