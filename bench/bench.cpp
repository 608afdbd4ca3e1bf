// Benchmarks: our codec, key localization and requester measured in one run, on
// the same bytes, against the net-snmp library (used as a black box through its
// public API) and against the floor the hardware allows:
// - ParsePacket against snmp_parse, BuildPacket against snmp_build;
// - LocalizeKey against generate_Ku + generate_kul, and against one digest of
//   1 MiB already in memory (the work the key derivation cannot avoid);
// - version-1 GET round trips to the agent on 127.0.0.1:161: QuerySnmpValue, a
//   reused TSNMPSend, snmp_synch_response on an open session, and a plain UDP
//   socket sending pre-built bytes (the floor); a version-3 authenticated GET
//   through PerformRequest against net-snmp's synchronous API.
// After the runs a table gives each pair as a ratio, with the goal where there
// is one. Each figure is the median of the repetitions: CPU time for what only
// computes, real time for round trips.
//
// The round trips need the test agent (scripts/agent) on 127.0.0.1:161; without
// an answer there they are left out. scripts/bench runs everything in a private
// network namespace with the agent started inside it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/table.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

// net-snmp last: its headers define many macros.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

using namespace kelvast;

namespace {

const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";
const std::string kCommunity = "meadow";
const std::string kEngineID = std::string("\x80\x00\x1f\x88\x04", 5) + "kelvasttest";
const std::string kMd5User = "md5user";
const std::string kMd5Password = "kelvast-md5-pass";
const std::string kShaPassword = "kelvast-sha-pass";
constexpr size_t kExpansion = 1048576;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "kelvast_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// The messages measured.

// The GET of the encoding example (40 bytes).
void FillExampleGet(TSNMPRec& rec) {
  rec.Reset();
  rec.Version = SnmpVersion::V1;
  rec.Community = kCommunity;
  rec.PDUType = PduType::GetRequest;
  rec.ID = 1;
  rec.AddVariable(kSysDescr, "", BerTag::Null);
}

// The GetResponse of the decoding example (43 bytes).
std::string ExampleResponse() {
  return std::string("\x30\x29\x02\x01\x00\x04\x06", 7) + kCommunity +
         std::string(
             "\xA2\x1C\x02\x01\x01\x02\x01\x00\x02\x01\x00\x30\x11\x30\x0F\x06\x08\x2B\x06"
             "\x01\x02\x01\x01\x01\x00\x04\x03\x61\x62\x63",
             30);
}

// Twenty bindings of mixed types, as an interface table row would give them.
// Numbers are chosen so that their first content octet is below 80 hex, where
// every encoder agrees on the octets.
void AddMixedBindings(TSNMPRec& rec, bool withNullAndCounter64) {
  for (int i = 0; i < 20; ++i) {
    const std::string oid =
        "1.3.6.1.2.1.2.2.1." + std::to_string(i % 10 + 1) + "." + std::to_string(i / 10 + 1);
    switch (i % 10) {
      case 0:
        rec.AddVariable(oid, std::to_string(1000 + i), BerTag::Integer);
        break;
      case 1:
        rec.AddVariable(oid, "GigabitEthernet0/" + std::to_string(i), BerTag::OctetString);
        break;
      case 2:
        rec.AddVariable(oid, "1.3.6.1.4.1.8072.3.2.10", BerTag::ObjectId);
        break;
      case 3:
        rec.AddVariable(oid, "192.0.2." + std::to_string(i), BerTag::IpAddress);
        break;
      case 4:
        rec.AddVariable(oid, std::to_string(123456789 + i), BerTag::Counter32);
        break;
      case 5:
        rec.AddVariable(oid, "1000000000", BerTag::Gauge32);
        break;
      case 6:
        rec.AddVariable(oid, "8640000", BerTag::TimeTicks);
        break;
      case 7:
        rec.AddVariable(oid, std::string("\x01\x02\x03\x04\x05", 5), BerTag::Opaque);
        break;
      case 8:
        if (withNullAndCounter64) {
          rec.AddVariable(oid, std::string("\x00\x00\x01\x02\x03\x04\x05\x06", 8),
                          BerTag::Counter64);
        } else {
          rec.AddVariable(oid, "-2", BerTag::Integer);
        }
        break;
      default:
        if (withNullAndCounter64) {
          rec.AddVariable(oid, "", BerTag::Null);
        } else {
          rec.AddVariable(oid, "lab rack " + std::to_string(i), BerTag::OctetString);
        }
        break;
    }
  }
}

// A version-2c GetResponse with the twenty bindings.
std::string Response20() {
  TSNMPRec rec;
  rec.Version = SnmpVersion::V2c;
  rec.Community = kCommunity;
  rec.PDUType = PduType::GetResponse;
  rec.ID = 1;
  AddMixedBindings(rec, true);
  return rec.BuildPacket();
}

// A version-2c SET with twenty bindings.
void FillSet20(TSNMPRec& rec) {
  rec.Reset();
  rec.Version = SnmpVersion::V2c;
  rec.Community = kCommunity;
  rec.PDUType = PduType::SetRequest;
  rec.ID = 1;
  AddMixedBindings(rec, false);
}

// ---------------------------------------------------------------------------
// net-snmp: the same messages through its public API.

std::vector<oid> ToOids(const std::string& text) {
  std::vector<oid> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    out.push_back(
        static_cast<oid>(std::strtoul(text.substr(start, dot - start).c_str(), nullptr, 10)));
    start = dot + 1;
  }
  return out;
}

// A net-snmp PDU holding the bindings of a record.
netsnmp_pdu* ToNetSnmpPdu(const TSNMPRec& rec, int command, long version) {
  netsnmp_pdu* pdu = snmp_pdu_create(command);
  pdu->version = version;
  pdu->reqid = rec.ID;
  pdu->msgid = rec.ID;
  for (int32_t i = 0; i < rec.VariableCount(); ++i) {
    const TSNMPMib& mib = rec.Variable(i);
    const std::vector<oid> name = ToOids(mib.OidText);
    const u_char type = static_cast<u_char>(mib.ValueTag);
    switch (mib.ValueTag) {
      case BerTag::Null:
        snmp_add_null_var(pdu, name.data(), name.size());
        break;
      case BerTag::Integer:
      case BerTag::Counter32:
      case BerTag::Gauge32:
      case BerTag::TimeTicks: {
        const long value = std::strtol(mib.ValueText.c_str(), nullptr, 10);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &value, sizeof value);
        break;
      }
      case BerTag::ObjectId: {
        const std::vector<oid> value = ToOids(mib.ValueText);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, value.data(),
                              value.size() * sizeof(oid));
        break;
      }
      case BerTag::IpAddress: {
        in_addr addr{};
        inet_pton(AF_INET, mib.ValueText.c_str(), &addr);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &addr, 4);
        break;
      }
      default:
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, mib.ValueText.data(),
                              mib.ValueText.size());
        break;
    }
  }
  return pdu;
}

struct NetSnmpSession {
  netsnmp_session session{};
  explicit NetSnmpSession(long version) {
    snmp_sess_init(&session);
    session.version = version;
    session.community = reinterpret_cast<u_char*>(const_cast<char*>(kCommunity.data()));
    session.community_len = kCommunity.size();
  }
};

// snmp_build writes the message backwards from the end of its buffer: the
// message is the last `offset` bytes of the buffer.
struct NetSnmpBuilder {
  size_t size = 65536;
  u_char* buffer = static_cast<u_char*>(std::malloc(65536));
  ~NetSnmpBuilder() { std::free(buffer); }
  bool Build(netsnmp_session& session, netsnmp_pdu* pdu, std::string* out = nullptr) {
    size_t offset = 0;
    if (snmp_build(&buffer, &size, &offset, &session, pdu) != 0) return false;
    if (out) out->assign(reinterpret_cast<const char*>(buffer + size - offset), offset);
    return true;
  }
};

// ---------------------------------------------------------------------------
// Decoding.

void BM_Parse_GetResponse43_Kelvast(benchmark::State& state) {
  const std::string bytes = ExampleResponse();
  TSNMPRec rec;
  for (auto _ : state) {
    bool ok = rec.ParsePacket(bytes);
    benchmark::DoNotOptimize(ok);
  }
  if (rec.VariableCount() != 1 || rec.FindValue(kSysDescr) != "abc")
    Fail("ParsePacket: wrong result");
}

void NetSnmpParse(benchmark::State& state, const std::string& bytes, long version, size_t vars) {
  NetSnmpSession s(version);
  std::vector<u_char> data(bytes.begin(), bytes.end());
  for (auto _ : state) {
    netsnmp_pdu* pdu = snmp_pdu_create(0);
    int rc = snmp_parse(nullptr, &s.session, pdu, data.data(), data.size());
    benchmark::DoNotOptimize(rc);
    if (rc != 0) Fail("snmp_parse failed");
    snmp_free_pdu(pdu);
  }
  // The same work done once more, checked.
  netsnmp_pdu* pdu = snmp_pdu_create(0);
  snmp_parse(nullptr, &s.session, pdu, data.data(), data.size());
  size_t n = 0;
  for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) ++n;
  snmp_free_pdu(pdu);
  if (n != vars) Fail("snmp_parse: wrong number of bindings");
}

void BM_Parse_GetResponse43_NetSnmp(benchmark::State& state) {
  NetSnmpParse(state, ExampleResponse(), SNMP_VERSION_1, 1);
}

void BM_Parse_Response20_Kelvast(benchmark::State& state) {
  const std::string bytes = Response20();
  TSNMPRec rec;
  for (auto _ : state) {
    bool ok = rec.ParsePacket(bytes);
    benchmark::DoNotOptimize(ok);
  }
  if (rec.VariableCount() != 20) Fail("ParsePacket: wrong number of bindings");
}

void BM_Parse_Response20_NetSnmp(benchmark::State& state) {
  NetSnmpParse(state, Response20(), SNMP_VERSION_2c, 20);
}

// ---------------------------------------------------------------------------
// Encoding. Both sides encode a message prepared beforehand; ours restores the
// request-id before each build so that every iteration makes the same bytes.

// Per message: empty when both encoders give the same bytes, else which
// bindings they encode differently.
std::map<std::string, std::string> gDifferences;

void KelvastBuild(benchmark::State& state, void (*fill)(TSNMPRec&)) {
  TSNMPRec rec;
  fill(rec);
  for (auto _ : state) {
    rec.ID = 1;
    std::string message = rec.BuildPacket();
    benchmark::DoNotOptimize(message);
  }
}

void NetSnmpBuild(benchmark::State& state, void (*fill)(TSNMPRec&), int command, long version,
                  const std::string& key) {
  TSNMPRec rec;
  fill(rec);
  NetSnmpSession s(version);
  netsnmp_pdu* pdu = ToNetSnmpPdu(rec, command, version);
  NetSnmpBuilder builder;
  for (auto _ : state) {
    bool ok = builder.Build(s.session, pdu);
    benchmark::DoNotOptimize(ok);
    if (!ok) Fail("snmp_build failed");
  }
  std::string theirs;
  builder.Build(s.session, pdu, &theirs);
  snmp_free_pdu(pdu);
  std::string& differences = gDifferences[key];
  differences.clear();
  if (theirs == rec.BuildPacket()) return;
  // Which bindings: each one alone in a message of the same kind.
  for (int32_t i = 0; i < rec.VariableCount(); ++i) {
    TSNMPRec one;
    const TSNMPMib& b = rec.Variable(i);
    one.Reset();
    one.Version = rec.Version;
    one.Community = rec.Community;
    one.PDUType = rec.PDUType;
    one.ID = 1;
    one.AddVariable(b.OidText, b.ValueText, b.ValueTag);
    netsnmp_pdu* single = ToNetSnmpPdu(one, command, version);
    std::string alone;
    builder.Build(s.session, single, &alone);
    snmp_free_pdu(single);
    if (alone != one.BuildPacket())
      differences += (differences.empty() ? "" : ", ") + std::to_string(i + 1) + " (" + b.OidText +
                     ", tag " + std::to_string(b.ValueTag) + ", \"" + b.ValueText + "\")";
  }
  if (differences.empty()) differences = "the message only";
}

void BM_Build_Get40_Kelvast(benchmark::State& state) {
  KelvastBuild(state, FillExampleGet);
}
void BM_Build_Get40_NetSnmp(benchmark::State& state) {
  NetSnmpBuild(state, FillExampleGet, SNMP_MSG_GET, SNMP_VERSION_1, "GET, 40 bytes");
}
void BM_Build_Set20_Kelvast(benchmark::State& state) {
  KelvastBuild(state, FillSet20);
}
void BM_Build_Set20_NetSnmp(benchmark::State& state) {
  NetSnmpBuild(state, FillSet20, SNMP_MSG_SET, SNMP_VERSION_2c, "SET, 20 bindings");
}

// ---------------------------------------------------------------------------
// Key localization (RFC 3414 password to key, then localization to an engine).

// The derivation itself, password expansion and localization, every time: a
// record's LocalizeKey would answer from its key cache after the first call.
void BM_LocalizeKey_Kelvast(benchmark::State& state) {
  const TV3Auth mode = state.range(0) ? TV3Auth::AuthSHA1 : TV3Auth::AuthMD5;
  const std::string& password = state.range(0) ? kShaPassword : kMd5Password;
  for (auto _ : state) {
    std::string key = LocalizeKu(mode, PasswordToKey(mode, password), kEngineID);
    benchmark::DoNotOptimize(key);
  }
  TSNMPRec rec;
  rec.AuthMode = mode;
  rec.AuthEngineID = kEngineID;
  if (rec.LocalizeKey(password) != LocalizeKu(mode, PasswordToKey(mode, password), kEngineID))
    Fail("LocalizeKey and the derivation disagree on the key");
}

std::string NetSnmpLocalizeKey(bool sha) {
  oid* proto = sha ? usmHMACSHA1AuthProtocol : usmHMACMD5AuthProtocol;
  const u_int protoLen =
      sha ? OID_LENGTH(usmHMACSHA1AuthProtocol) : OID_LENGTH(usmHMACMD5AuthProtocol);
  const std::string& password = sha ? kShaPassword : kMd5Password;
  u_char ku[SNMP_MAXBUF_SMALL];
  size_t kuLen = sizeof ku;
  u_char kul[SNMP_MAXBUF_SMALL];
  size_t kulLen = sizeof kul;
  if (generate_Ku(proto, protoLen, reinterpret_cast<const u_char*>(password.data()),
                  password.size(), ku, &kuLen) != SNMPERR_SUCCESS ||
      generate_kul(proto, protoLen, reinterpret_cast<const u_char*>(kEngineID.data()),
                   kEngineID.size(), ku, kuLen, kul, &kulLen) != SNMPERR_SUCCESS)
    Fail("generate_Ku / generate_kul failed");
  return std::string(reinterpret_cast<const char*>(kul), kulLen);
}

void BM_LocalizeKey_NetSnmp(benchmark::State& state) {
  for (auto _ : state) {
    std::string key = NetSnmpLocalizeKey(state.range(0) != 0);
    benchmark::DoNotOptimize(key);
  }
  TSNMPRec rec;
  rec.AuthMode = state.range(0) ? TV3Auth::AuthSHA1 : TV3Auth::AuthMD5;
  rec.AuthEngineID = kEngineID;
  if (rec.LocalizeKey(state.range(0) ? kShaPassword : kMd5Password) !=
      NetSnmpLocalizeKey(state.range(0) != 0))
    Fail("LocalizeKey and net-snmp disagree on the key");
}

// The floor: one digest of the 1 MiB expansion, already laid out in memory.
void BM_LocalizeKey_Floor(benchmark::State& state) {
  const std::string& password = state.range(0) ? kShaPassword : kMd5Password;
  std::string expansion;
  expansion.reserve(kExpansion + password.size());
  while (expansion.size() < kExpansion) expansion += password;
  expansion.resize(kExpansion);
  const EVP_MD* md = state.range(0) ? EVP_sha1() : EVP_md5();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  for (auto _ : state) {
    EVP_Digest(expansion.data(), expansion.size(), out, &outLen, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
}

// ---------------------------------------------------------------------------
// Round trips to the agent on 127.0.0.1:161.

void BM_RoundTrip_V1Get_QuerySnmpValue(benchmark::State& state) {
  std::string value;
  for (auto _ : state) {
    if (!QuerySnmpValue(kSysDescr, kCommunity, "127.0.0.1", value)) Fail("QuerySnmpValue failed");
  }
}

void BM_RoundTrip_V1Get_ReusedTSNMPSend(benchmark::State& state) {
  TSNMPSend snmp;
  FillExampleGet(snmp.Query());
  snmp.TargetHost = "127.0.0.1";
  for (auto _ : state) {
    if (!snmp.PerformRequest()) Fail("PerformRequest failed");
  }
  if (snmp.Reply().FindValue(kSysDescr).empty()) Fail("PerformRequest: no value");
}

netsnmp_session* OpenNetSnmp(netsnmp_session& init) {
  init.peername = const_cast<char*>("udp:127.0.0.1:161");
  init.timeout = 5000000;
  init.retries = 0;
  netsnmp_session* ss = snmp_open(&init);
  if (!ss) Fail("snmp_open failed");
  return ss;
}

void NetSnmpGetLoop(benchmark::State& state, netsnmp_session* ss) {
  const std::vector<oid> name = ToOids(kSysDescr);
  for (auto _ : state) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name.data(), name.size());
    netsnmp_pdu* response = nullptr;
    const int status = snmp_synch_response(ss, pdu, &response);
    if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR)
      Fail("snmp_synch_response failed");
    snmp_free_pdu(response);
  }
}

void BM_RoundTrip_V1Get_NetSnmp(benchmark::State& state) {
  NetSnmpSession s(SNMP_VERSION_1);
  netsnmp_session* ss = OpenNetSnmp(s.session);
  NetSnmpGetLoop(state, ss);
  snmp_close(ss);
}

// The floor: pre-built bytes on a connected UDP socket, the answer read whole
// and not looked at.
int ConnectedSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(161);
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent) != 0)
    Fail("UDP socket");
  return fd;
}

bool RawExchange(int fd, const std::string& request, int timeoutMs) {
  char answer[65536];
  if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return false;
  return recv(fd, answer, sizeof answer, 0) > 0;
}

void BM_RoundTrip_V1Get_RawUdp(benchmark::State& state) {
  TSNMPRec rec;
  FillExampleGet(rec);
  const std::string request = rec.BuildPacket();
  const int fd = ConnectedSocket();
  for (auto _ : state) {
    if (!RawExchange(fd, request, 5000)) Fail("raw UDP exchange failed");
  }
  close(fd);
}

void BM_RoundTrip_V3AuthGet_Kelvast(benchmark::State& state) {
  TSNMPSend snmp;
  TSNMPRec& q = snmp.Query();
  q.Version = SnmpVersion::V3;
  q.PDUType = PduType::GetRequest;
  q.Flags = TV3Flags::AuthNoPriv;
  q.FlagReportable = true;
  q.AuthMode = TV3Auth::AuthMD5;
  q.UserName = kMd5User;
  q.Password = kMd5Password;
  q.AddVariable(kSysDescr, "", BerTag::Null);
  for (auto _ : state) {
    if (!snmp.PerformRequest()) Fail("version-3 PerformRequest failed");
  }
}

void BM_RoundTrip_V3AuthGet_NetSnmp(benchmark::State& state) {
  netsnmp_session init;
  snmp_sess_init(&init);
  init.version = SNMP_VERSION_3;
  init.securityName = const_cast<char*>(kMd5User.c_str());
  init.securityNameLen = kMd5User.size();
  init.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
  init.securityAuthProto = usmHMACMD5AuthProtocol;
  init.securityAuthProtoLen = OID_LENGTH(usmHMACMD5AuthProtocol);
  init.securityAuthKeyLen = USM_AUTH_KU_LEN;
  if (generate_Ku(init.securityAuthProto, init.securityAuthProtoLen,
                  reinterpret_cast<const u_char*>(kMd5Password.data()), kMd5Password.size(),
                  init.securityAuthKey, &init.securityAuthKeyLen) != SNMPERR_SUCCESS)
    Fail("generate_Ku failed");
  netsnmp_session* ss = OpenNetSnmp(init);
  NetSnmpGetLoop(state, ss);
  snmp_close(ss);
}

// ---------------------------------------------------------------------------
// The ratio table.

// Keeps the median (or, without repetitions, the single) time per iteration of
// every benchmark, in nanoseconds, while printing as usual: the real time of the
// ones that wait for a peer (registered with UseRealTime), the CPU time of the
// ones that only compute, so that a busy machine does not bend their ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const double t = run.run_name.time_type == "real_time" ? run.GetAdjustedRealTime()
                                                             : run.GetAdjustedCPUTime();
      ns[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
          t / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Figure(double ns) {
  char buf[32];
  if (ns >= 1e6) {
    std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f ns", ns);
  }
  return buf;
}

using kelvast::bench::Pair;

int PrintTable(const std::map<std::string, double>& ns) {
  std::vector<Pair> pairs = {
      {"ParsePacket, GetResponse 43 B", "BM_Parse_GetResponse43_Kelvast",
       "BM_Parse_GetResponse43_NetSnmp", "snmp_parse", 1.0 / 3},
      {"ParsePacket, response 20 bindings", "BM_Parse_Response20_Kelvast",
       "BM_Parse_Response20_NetSnmp", "snmp_parse", 1.0 / 3},
      {"BuildPacket, GET 40 B", "BM_Build_Get40_Kelvast", "BM_Build_Get40_NetSnmp", "snmp_build",
       1.0 / 3},
      {"BuildPacket, SET 20 bindings", "BM_Build_Set20_Kelvast", "BM_Build_Set20_NetSnmp",
       "snmp_build", 1.0 / 3},
      {"LocalizeKey MD5", "BM_LocalizeKey_Kelvast/0", "BM_LocalizeKey_Floor/0",
       "MD5 of 1 MiB (floor)", 1.1},
      {"LocalizeKey MD5", "BM_LocalizeKey_Kelvast/0", "BM_LocalizeKey_NetSnmp/0",
       "generate_Ku+generate_kul", 0},
      {"LocalizeKey SHA-1", "BM_LocalizeKey_Kelvast/1", "BM_LocalizeKey_Floor/1",
       "SHA-1 of 1 MiB (floor)", 1.1},
      {"LocalizeKey SHA-1", "BM_LocalizeKey_Kelvast/1", "BM_LocalizeKey_NetSnmp/1",
       "generate_Ku+generate_kul", 0},
      {"v1 GET round trip, reused TSNMPSend", "BM_RoundTrip_V1Get_ReusedTSNMPSend",
       "BM_RoundTrip_V1Get_RawUdp", "raw UDP (floor)", 1.05},
      {"v1 GET round trip, QuerySnmpValue", "BM_RoundTrip_V1Get_QuerySnmpValue",
       "BM_RoundTrip_V1Get_RawUdp", "raw UDP (floor)", 0},
      {"v1 GET round trip, net-snmp", "BM_RoundTrip_V1Get_NetSnmp", "BM_RoundTrip_V1Get_RawUdp",
       "raw UDP (floor)", 0},
      {"v1 GET round trip, reused TSNMPSend", "BM_RoundTrip_V1Get_ReusedTSNMPSend",
       "BM_RoundTrip_V1Get_NetSnmp", "snmp_synch_response", 0},
      {"v1 GET round trip, QuerySnmpValue", "BM_RoundTrip_V1Get_QuerySnmpValue",
       "BM_RoundTrip_V1Get_NetSnmp", "snmp_synch_response", 0},
      {"v3 auth GET, PerformRequest", "BM_RoundTrip_V3AuthGet_Kelvast",
       "BM_RoundTrip_V3AuthGet_NetSnmp", "snmp_synch_response", 0},
  };
  pairs.insert(pairs.end(), kelvast::bench::ExtraPairs().begin(),
               kelvast::bench::ExtraPairs().end());
  int missed = 0;
  std::printf("\n%-37s %10s   %-26s %10s %8s  %s\n", "ours", "time", "against", "time", "ratio",
              "goal");
  std::printf("%s\n", std::string(112, '-').c_str());
  for (const Pair& p : pairs) {
    const auto a = ns.find(p.ours);
    const auto b = ns.find(p.other);
    if (a == ns.end() || b == ns.end()) continue;
    const double ratio = a->second / b->second;
    std::string goal = "-";
    if (p.goal > 0) {
      char buf[48];
      const bool met = ratio <= p.goal;
      if (!met) ++missed;
      std::snprintf(buf, sizeof buf, "<= %.2f %s", p.goal, met ? "met" : "MISSED");
      goal = buf;
    }
    std::printf("%-37s %10s   %-26s %10s %8.3f  %s\n", p.what, Figure(a->second).c_str(), p.against,
                Figure(b->second).c_str(), ratio, goal.c_str());
  }
  // A negative INTEGER is four octets in ours (FF FF FF FE for -2) and as few
  // as hold it in net-snmp's (FE): docs/performance.md says why.
  for (const auto& [message, differences] : gDifferences)
    std::printf("snmp_build and BuildPacket give %s bytes for the %s%s%s\n",
                differences.empty() ? "the same" : "different", message.c_str(),
                differences.empty() ? "" : "; bindings ", differences.c_str());
  return missed;
}

// True when something answers a version-1 GET on 127.0.0.1:161 within a second.
bool AgentAnswers() {
  TSNMPRec rec;
  FillExampleGet(rec);
  const int fd = ConnectedSocket();
  const bool ok = RawExchange(fd, rec.BuildPacket(), 1000);
  close(fd);
  return ok;
}

}  // namespace

std::vector<Pair>& kelvast::bench::ExtraPairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

int main(int argc, char** argv) {
  // net-snmp reads no MIB files and no configuration of this machine.
  setenv("MIBS", "", 1);
  setenv("SNMPCONFPATH", "/nonexistent", 1);
  init_snmp("kelvast_bench");

  // Median of five repetitions, the repetitions of all benchmarks interleaved
  // in random order (so that a pair is not split by a change of clock speed or
  // load between its two halves), unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool hasReps = false, hasInterleave = false;
  for (int i = 1; i < argc; ++i) {
    hasReps |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    hasInterleave |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  if (!hasReps) args.push_back(reps.data());
  if (!hasInterleave) args.push_back(interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  auto cpu = [](const char* name, void (*fn)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kNanosecond);
  };
  cpu("BM_Parse_GetResponse43_Kelvast", BM_Parse_GetResponse43_Kelvast);
  cpu("BM_Parse_GetResponse43_NetSnmp", BM_Parse_GetResponse43_NetSnmp);
  cpu("BM_Parse_Response20_Kelvast", BM_Parse_Response20_Kelvast);
  cpu("BM_Parse_Response20_NetSnmp", BM_Parse_Response20_NetSnmp);
  cpu("BM_Build_Get40_Kelvast", BM_Build_Get40_Kelvast);
  cpu("BM_Build_Get40_NetSnmp", BM_Build_Get40_NetSnmp);
  cpu("BM_Build_Set20_Kelvast", BM_Build_Set20_Kelvast);
  cpu("BM_Build_Set20_NetSnmp", BM_Build_Set20_NetSnmp);
  for (auto* fn : {BM_LocalizeKey_Kelvast, BM_LocalizeKey_NetSnmp, BM_LocalizeKey_Floor}) {
    const char* name = fn == BM_LocalizeKey_Kelvast   ? "BM_LocalizeKey_Kelvast"
                       : fn == BM_LocalizeKey_NetSnmp ? "BM_LocalizeKey_NetSnmp"
                                                      : "BM_LocalizeKey_Floor";
    benchmark::RegisterBenchmark(name, fn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
  }
  if (AgentAnswers()) {
    auto net = [](const char* name, void (*fn)(benchmark::State&)) {
      return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    net("BM_RoundTrip_V1Get_RawUdp", BM_RoundTrip_V1Get_RawUdp);
    net("BM_RoundTrip_V1Get_ReusedTSNMPSend", BM_RoundTrip_V1Get_ReusedTSNMPSend);
    net("BM_RoundTrip_V1Get_QuerySnmpValue", BM_RoundTrip_V1Get_QuerySnmpValue);
    net("BM_RoundTrip_V1Get_NetSnmp", BM_RoundTrip_V1Get_NetSnmp);
    net("BM_RoundTrip_V3AuthGet_Kelvast", BM_RoundTrip_V3AuthGet_Kelvast);
    net("BM_RoundTrip_V3AuthGet_NetSnmp", BM_RoundTrip_V3AuthGet_NetSnmp);
  } else {
    std::fprintf(stderr,
                 "No agent answers on 127.0.0.1:161: the round trips are left out "
                 "(scripts/bench runs them with the test agent).\n");
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int missed = PrintTable(reporter.ns);
  std::printf("%d goal(s) missed\n", missed);
  benchmark::Shutdown();
  return 0;
}
