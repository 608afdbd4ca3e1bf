// Benchmarks of version-3 privacy and the SHA-2 keys:
// - a warm authPriv AES-128 GET on a reused requester with engine reuse, against
//   net-snmp's snmp_synch_response on an open session for the same user;
// - key localization with SHA-256 and SHA-512, against one digest of the 1 MiB
//   expansion already in memory (the work the derivation cannot avoid);
// - AES-128 encryption and decryption of a 1,400-byte scoped PDU, against the
//   same EVP calls made directly.
// The GET needs the test agent (scripts/agent) on 127.0.0.1:161 and is skipped
// without it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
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
const std::string kEngineID = std::string("\x80\x00\x1f\x88\x04", 5) + "kelvasttest";
// A user of the test agent: SHA-1 authentication, AES-128 privacy.
const std::string kUser = "sha-aes";
const std::string kAuthPassword = "kelvast-auth-pass";
const std::string kPrivPassword = "kelvast-priv-pass";
constexpr size_t kExpansion = 1048576;
constexpr size_t kPduSize = 1400;

void FillPrivGet(TSNMPRec& q) {
  q.Reset();
  q.Version = SnmpVersion::V3;
  q.PDUType = PduType::GetRequest;
  q.Flags = TV3Flags::AuthPriv;
  q.FlagReportable = true;
  q.MaxSize = 65507;
  q.AuthMode = TV3Auth::AuthSHA1;
  q.PrivMode = TV3Priv::PrivAES;
  q.UserName = kUser;
  q.Password = kAuthPassword;
  q.PrivPassword = kPrivPassword;
  q.AddVariable(kSysDescr, "", BerTag::Null);
}

void BM_V3PrivGet_Kelvast(benchmark::State& state) {
  TSNMPSend snmp;
  snmp.TargetHost = "127.0.0.1";
  snmp.Timeout = 1000;
  snmp.ReuseEngine = true;
  FillPrivGet(snmp.Query());
  // Warm: engine discovered, keys derived.
  if (!snmp.PerformRequest()) {
    state.SkipWithError("no answer from the test agent on 127.0.0.1:161");
    return;
  }
  snmp.Timeout = 5000;
  for (auto _ : state) {
    if (!snmp.PerformRequest()) {
      state.SkipWithError("PerformRequest failed");
      return;
    }
  }
  if (snmp.Reply().FindValue(kSysDescr).empty()) state.SkipWithError("no value");
}

void BM_V3PrivGet_NetSnmp(benchmark::State& state) {
  netsnmp_session init;
  snmp_sess_init(&init);
  init.version = SNMP_VERSION_3;
  init.peername = const_cast<char*>("udp:127.0.0.1:161");
  init.timeout = 1000000;
  init.retries = 0;
  init.securityName = const_cast<char*>(kUser.c_str());
  init.securityNameLen = kUser.size();
  init.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
  init.securityAuthProto = usmHMACSHA1AuthProtocol;
  init.securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
  init.securityAuthKeyLen = USM_AUTH_KU_LEN;
  init.securityPrivProto = usmAESPrivProtocol;
  init.securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
  init.securityPrivKeyLen = USM_PRIV_KU_LEN;
  if (generate_Ku(init.securityAuthProto, init.securityAuthProtoLen,
                  reinterpret_cast<const u_char*>(kAuthPassword.data()), kAuthPassword.size(),
                  init.securityAuthKey, &init.securityAuthKeyLen) != SNMPERR_SUCCESS ||
      generate_Ku(init.securityAuthProto, init.securityAuthProtoLen,
                  reinterpret_cast<const u_char*>(kPrivPassword.data()), kPrivPassword.size(),
                  init.securityPrivKey, &init.securityPrivKeyLen) != SNMPERR_SUCCESS) {
    state.SkipWithError("generate_Ku failed");
    return;
  }
  netsnmp_session* ss = snmp_open(&init);
  if (!ss) {
    state.SkipWithError("snmp_open failed");
    return;
  }
  oid name[MAX_OID_LEN];
  size_t nameLen = MAX_OID_LEN;
  read_objid(kSysDescr.c_str(), name, &nameLen);
  auto get = [&] {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name, nameLen);
    netsnmp_pdu* response = nullptr;
    const int status = snmp_synch_response(ss, pdu, &response);
    const bool ok = status == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR;
    if (response) snmp_free_pdu(response);
    return ok;
  };
  // Warm: engine discovered, keys localized.
  if (!get()) {
    state.SkipWithError("no answer from the test agent on 127.0.0.1:161");
  } else {
    for (auto _ : state) {
      if (!get()) {
        state.SkipWithError("snmp_synch_response failed");
        break;
      }
    }
  }
  snmp_close(ss);
}

// Password to key and localization, uncached, under SHA-256 (0) or SHA-512 (1).
void BM_V3LocalizeKey_Kelvast(benchmark::State& state) {
  const TV3Auth mode = state.range(0) ? TV3Auth::AuthSHA512 : TV3Auth::AuthSHA256;
  for (auto _ : state) {
    std::string key = LocalizeKu(mode, PasswordToKey(mode, kAuthPassword), kEngineID);
    benchmark::DoNotOptimize(key);
  }
}

void BM_V3LocalizeKey_Floor(benchmark::State& state) {
  std::string expansion;
  while (expansion.size() < kExpansion) expansion += kAuthPassword;
  expansion.resize(kExpansion);
  const EVP_MD* md = state.range(0) ? EVP_sha512() : EVP_sha256();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  for (auto _ : state) {
    EVP_Digest(expansion.data(), expansion.size(), out, &outLen, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
}

// A scoped PDU of 1,400 bytes, encrypted and decrypted again under AES-128.
void BM_V3AesPdu_Kelvast(benchmark::State& state) {
  const std::string key(16, '\x42');
  const std::string pdu = BerObject(std::string(kPduSize - 4, 'p'), BerTag::Sequence);
  std::string encrypted, params, plain, error;
  uint64_t salt = 1;
  for (auto _ : state) {
    if (!EncryptScopedPdu(TV3Priv::PrivAES, key, 7, 12345, salt++, pdu, encrypted, params, error) ||
        !DecryptScopedPdu(TV3Priv::PrivAES, key, 7, 12345, params, encrypted, plain, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(plain);
  }
  if (plain != pdu) state.SkipWithError("the round trip changed the PDU");
}

// The same work with EVP alone: a context, AES-128-CFB128 encryption into a
// buffer, a context, decryption into another.
void BM_V3AesPdu_Floor(benchmark::State& state) {
  const std::string key(16, '\x42');
  const std::string pdu = BerObject(std::string(kPduSize - 4, 'p'), BerTag::Sequence);
  unsigned char iv[16] = {0, 0, 0, 7, 0, 0, 0x30, 0x39, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<unsigned char> encrypted(pdu.size()), plain(pdu.size());
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  for (auto _ : state) {
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cfb128(), nullptr, k, iv);
    EVP_EncryptUpdate(ctx, encrypted.data(), &n, reinterpret_cast<const unsigned char*>(pdu.data()),
                      static_cast<int>(pdu.size()));
    EVP_EncryptFinal_ex(ctx, encrypted.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cfb128(), nullptr, k, iv);
    EVP_DecryptUpdate(ctx, plain.data(), &n, encrypted.data(), static_cast<int>(encrypted.size()));
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    ++iv[15];
    benchmark::DoNotOptimize(plain.data());
  }
}

BENCHMARK(BM_V3PrivGet_Kelvast)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V3PrivGet_NetSnmp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V3LocalizeKey_Kelvast)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_V3LocalizeKey_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_V3AesPdu_Kelvast)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_V3AesPdu_Floor)->Unit(benchmark::kNanosecond);

const bench::BenchPairs pairs{
    {"v3 authPriv AES GET, reused, reuse", "BM_V3PrivGet_Kelvast", "BM_V3PrivGet_NetSnmp",
     "snmp_synch_response", 1.05},
    {"key localization SHA-256", "BM_V3LocalizeKey_Kelvast/0", "BM_V3LocalizeKey_Floor/0",
     "SHA-256 of 1 MiB (floor)", 1.1},
    {"key localization SHA-512", "BM_V3LocalizeKey_Kelvast/1", "BM_V3LocalizeKey_Floor/1",
     "SHA-512 of 1 MiB (floor)", 1.1},
    {"AES-128 encrypt+decrypt, 1400 B PDU", "BM_V3AesPdu_Kelvast", "BM_V3AesPdu_Floor",
     "the EVP calls alone", 1.2},
};

}  // namespace
