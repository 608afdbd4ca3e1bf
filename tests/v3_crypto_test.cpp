// Version-3 privacy and the SHA-2 digests without a network: the ciphers and
// HMACs against published vectors, the keys, and the record's encrypted frame,
// longer MACs, the time window and the decryption of a reply.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <link.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hex.h"
#include "net/cipher.h"
#include "net/digest.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

using namespace kelvast;

namespace {

// Hex without spaces, lower case, as the published vectors print it.
std::string Plain(const std::string& bytes) {
  std::string out;
  for (char c : Hex(bytes))
    if (c != ' ') out += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return out;
}

// NIST SP 800-38A, F.3.13 to F.3.17: CFB128 with AES-128, -192 and -256.
TEST(Ciphers, AesCfb128MatchesSp800_38A) {
  const std::string iv = Bytes("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Bytes(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    CipherKind kind;
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {CipherKind::AES128_CFB, "2b7e151628aed2a6abf7158809cf4f3c",
       "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
       "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
      {CipherKind::AES192_CFB, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
       "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
      {CipherKind::AES256_CFB, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
       "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
  };
  for (const Case& c : cases) {
    std::string out, back, error;
    ASSERT_TRUE(Encrypt(c.kind, Bytes(c.key), iv, plain, out, error)) << error;
    EXPECT_EQ(Plain(out), c.cipher) << c.key;
    ASSERT_TRUE(Decrypt(c.kind, Bytes(c.key), iv, out, back, error)) << error;
    EXPECT_EQ(back, plain) << c.key;
    // CFB takes any length: a cut message is the cut cipher text.
    ASSERT_TRUE(Encrypt(c.kind, Bytes(c.key), iv, plain.substr(0, 37), out, error)) << error;
    EXPECT_EQ(Plain(out), std::string(c.cipher).substr(0, 74)) << c.key;
  }
}

// FIPS 81, appendix C: "Now is the time for all " under DES-CBC.
TEST(Ciphers, DesCbcMatchesFips81) {
  std::string error;
  ASSERT_TRUE(CipherAvailable(CipherKind::DES_CBC, error)) << error;
  const std::string key = Bytes("0123456789abcdef");
  const std::string iv = Bytes("1234567890abcdef");
  std::string out, back;
  ASSERT_TRUE(Encrypt(CipherKind::DES_CBC, key, iv, "Now is the time for all ", out, error));
  EXPECT_EQ(Plain(out), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  ASSERT_TRUE(Decrypt(CipherKind::DES_CBC, key, iv, out, back, error));
  EXPECT_EQ(back, "Now is the time for all ");
}

TEST(Ciphers, SizesThatDoNotFitAreRefused) {
  std::string out, error;
  const std::string iv8(8, '\x01'), iv16(16, '\x01');
  EXPECT_FALSE(Encrypt(CipherKind::DES_CBC, std::string(8, 'k'), iv8, "seven b", out, error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(Encrypt(CipherKind::DES_EDE3_CBC, std::string(24, 'k'), iv8, "seven b", out, error));
  EXPECT_FALSE(
      Encrypt(CipherKind::DES_EDE3_CBC, std::string(16, 'k'), iv8, "eight by", out, error));
  EXPECT_FALSE(Encrypt(CipherKind::AES128_CFB, std::string(15, 'k'), iv16, "x", out, error));
  EXPECT_FALSE(Decrypt(CipherKind::AES256_CFB, std::string(32, 'k'), iv8, "x", out, error));
  EXPECT_TRUE(Encrypt(CipherKind::AES128_CFB, std::string(16, 'k'), iv16, "", out, error));
  EXPECT_EQ(out, "");
}

// 3DES-EDE under the keys K1|K2|K3: with K1 = K2 = K3 it is single DES (FIPS
// 81's vector again), and a text goes back to itself.
TEST(Ciphers, TripleDesCbcIsEncryptDecryptEncrypt) {
  const std::string key = Bytes("0123456789abcdef");
  const std::string iv = Bytes("1234567890abcdef");
  std::string out, back, error;
  ASSERT_TRUE(Encrypt(CipherKind::DES_EDE3_CBC, key + key + key, iv, "Now is the time for all ",
                      out, error))
      << error;
  EXPECT_EQ(Plain(out), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  const std::string three = Bytes("0123456789abcdef 23456789abcdef01 456789abcdef0123");
  ASSERT_TRUE(Encrypt(CipherKind::DES_EDE3_CBC, three, iv, "Now is the time for all ", out, error));
  EXPECT_NE(Plain(out), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  ASSERT_TRUE(Decrypt(CipherKind::DES_EDE3_CBC, three, iv, out, back, error));
  EXPECT_EQ(back, "Now is the time for all ");
}

#ifndef _WIN32
// Whether libcrypto is mapped into this process.
bool LibcryptoMapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libcrypto.so") != nullptr)
          *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

// Versions 1 and 2c never map libcrypto (its start-up costs a short command a
// third of its time); the first digest and the first cipher of version 3 load
// it and work. 0 when all of that holds.
int Version3AloneLoadsLibcrypto() {
  TSNMPRec request;
  request.Version = SnmpVersion::V2c;
  request.Community = "public";
  request.AddVariable("1.3.6.1.2.1.1.1.0", "", BerTag::Null);
  TSNMPRec decoded;
  if (!decoded.ParsePacket(request.BuildPacket())) return 1;
  std::string secret = "secret";
  WipeSecret(secret);
  if (!secret.empty() || !SameBytes("abc", "abc") || SameBytes("abc", "abd")) return 2;
  if (LibcryptoMapped()) return 3;
  if (Plain(Digest(DigestKind::SHA256, "abc")) !=
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
    return 4;
  if (!LibcryptoMapped()) return 5;
  std::string out, error;
  if (!Encrypt(CipherKind::AES128_CFB, std::string(16, 'k'), std::string(16, 'i'),
               std::string(16, 'p'), out, error) ||
      out.size() != 16)
    return 6;
  return 0;
}

// In a process of its own: the other tests here load libcrypto.
TEST(Libcrypto, LoadedWhenVersion3FirstNeedsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(Version3AloneLoadsLibcrypto()), testing::ExitedWithCode(0), "");
}
#endif

// RFC 4231 test cases 2 and 6 (a key longer than any block), and SHA-256 of "abc".
TEST(Digests, Sha2HmacsMatchRfc4231) {
  struct Case {
    DigestKind kind;
    const char* case2;
    const char* case6;
  };
  const Case cases[] = {
      {DigestKind::SHA224, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
       "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
      {DigestKind::SHA256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {DigestKind::SHA384,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
       "8e2240ca5e69e2c78b3239ecfab21649",
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
       "0c2ef6ab4030fe8296248df163f44952"},
      {DigestKind::SHA512,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
  };
  const std::string longKey(131, '\xaa');
  for (const Case& c : cases) {
    EXPECT_EQ(Plain(Hmac(c.kind, "what do ya want for nothing?", "Jefe")), c.case2);
    EXPECT_EQ(
        Plain(Hmac(c.kind, "Test Using Larger Than Block-Size Key - Hash Key First", longKey)),
        c.case6);
    EXPECT_EQ(Digest(c.kind, "").size(), DigestSize(c.kind));
  }
  EXPECT_EQ(Plain(Digest(DigestKind::SHA256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 3414 A.3 for the digests it covers; every protocol's long hash is the
// digest of the repeated password, and the key cache gives what the functions
// give.
TEST(Keys, DerivationAndCacheAgree) {
  const std::string engine = Bytes("00 00 00 00 00 00 00 00 00 00 00 02");
  EXPECT_EQ(
      Plain(LocalizeKu(TV3Auth::AuthMD5, PasswordToKey(TV3Auth::AuthMD5, "maplesyrup"), engine)),
      "526f5eed9fcce26f8964c2930787d82b");
  EXPECT_EQ(
      Plain(LocalizeKu(TV3Auth::AuthSHA1, PasswordToKey(TV3Auth::AuthSHA1, "maplesyrup"), engine)),
      "6695febc9288e36282235fc7151f128497b38f3f");
  TV3KeyCache cache;
  for (TV3Auth mode :
       {TV3Auth::AuthSHA224, TV3Auth::AuthSHA256, TV3Auth::AuthSHA384, TV3Auth::AuthSHA512}) {
    std::string repeated;
    while (repeated.size() < 1048576) repeated += "maplesyrup";
    repeated.resize(1048576);
    const std::string ku = PasswordToKey(mode, "maplesyrup");
    EXPECT_EQ(ku, Digest(AuthDigest(mode), repeated));
    const std::string kul = LocalizeKu(mode, ku, engine);
    EXPECT_EQ(kul.size(), DigestSize(AuthDigest(mode)));
    EXPECT_EQ(*cache.AuthKey(mode, "maplesyrup", engine), kul);
    // The privacy key comes from the same hash, cut to what the cipher takes.
    EXPECT_EQ(*cache.PrivKey(mode, TV3Priv::PrivAES, "maplesyrup", engine), kul.substr(0, 16));
  }
  // One key per protocol, password and engine: none is taken for another.
  EXPECT_NE(*cache.AuthKey(TV3Auth::AuthSHA256, "maplesyrup", engine),
            *cache.AuthKey(TV3Auth::AuthSHA256, "maplesyrup", engine + "x"));
  EXPECT_NE(*cache.AuthKey(TV3Auth::AuthSHA256, "maplesyrup", engine),
            *cache.AuthKey(TV3Auth::AuthSHA256, "maplesyrupx", engine));
  EXPECT_EQ(cache.AuthKey(TV3Auth::AuthSHA256, "", engine), nullptr);
  EXPECT_EQ(PrivKeyLength(TV3Priv::PrivDES), 16u);
  EXPECT_EQ(cache.PrivKey(TV3Auth::AuthMD5, TV3Priv::PrivAES256, "maplesyrup", engine)->size(),
            32u);
}

// The two key extensions for privacy keys longer than the digest, with RFC
// 3414 A.3's password and engine. Computed independently with Python's hashlib
// from draft-blumenthal-aes-usm-04 (append the digest of the key so far) and
// draft-reeder-snmpv3-usm-3desede (the key so far as a password, expanded and
// localized again); the MD5 3DES key is the one that draft prints. From
// SHA-256 on the digest is long enough and every protocol cuts the localized
// key.
TEST(Keys, ExtensionsFollowTheirDrafts) {
  const std::string engine = Bytes("00 00 00 00 00 00 00 00 00 00 00 02");
  struct Case {
    TV3Auth Auth;
    TV3Priv Priv;
    const char* Key;
  };
  const Case cases[] = {
      {TV3Auth::AuthMD5, TV3Priv::Priv3DES,
       "526f5eed9fcce26f8964c2930787d82b79eff44a90650ee0a3a40abfac5acc12"},
      {TV3Auth::AuthMD5, TV3Priv::PrivAES256Reeder,
       "526f5eed9fcce26f8964c2930787d82b79eff44a90650ee0a3a40abfac5acc12"},
      {TV3Auth::AuthMD5, TV3Priv::PrivAES192Reeder,
       "526f5eed9fcce26f8964c2930787d82b79eff44a90650ee0"},
      {TV3Auth::AuthMD5, TV3Priv::PrivAES256,
       "526f5eed9fcce26f8964c2930787d82bfa24a92467426c2f4b09192be10dfaec"},
      {TV3Auth::AuthMD5, TV3Priv::PrivAES192, "526f5eed9fcce26f8964c2930787d82bfa24a92467426c2f"},
      {TV3Auth::AuthSHA1, TV3Priv::Priv3DES,
       "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78936ba6e7d19dfd9c"},
      {TV3Auth::AuthSHA1, TV3Priv::PrivAES256Reeder,
       "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78936ba6e7d19dfd9c"},
      {TV3Auth::AuthSHA1, TV3Priv::PrivAES192Reeder,
       "6695febc9288e36282235fc7151f128497b38f3f9b8b6d78"},
      {TV3Auth::AuthSHA1, TV3Priv::PrivAES256,
       "6695febc9288e36282235fc7151f128497b38f3f505e07eb9af25568fa1f5dbe"},
      {TV3Auth::AuthSHA1, TV3Priv::PrivAES192, "6695febc9288e36282235fc7151f128497b38f3f505e07eb"},
      {TV3Auth::AuthSHA224, TV3Priv::PrivAES256Reeder,
       "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be68207567422c34be4"},
      {TV3Auth::AuthSHA224, TV3Priv::PrivAES256,
       "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674e82d9bf0"},
      // Long enough already: the two extensions agree.
      {TV3Auth::AuthSHA224, TV3Priv::PrivAES192Reeder,
       "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6"},
      {TV3Auth::AuthSHA224, TV3Priv::PrivAES192,
       "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be6"},
  };
  TV3KeyCache cache;
  for (const Case& c : cases) {
    const std::string what = std::to_string(int(c.Auth)) + "/" + std::to_string(int(c.Priv));
    EXPECT_EQ(Plain(*cache.PrivKey(c.Auth, c.Priv, "maplesyrup", engine)), c.Key) << what;
    EXPECT_EQ(PrivKeyLength(c.Priv), std::string(c.Key).size() / 2) << what;
  }
  for (TV3Auth auth : {TV3Auth::AuthSHA256, TV3Auth::AuthSHA512}) {
    const std::string kul = *cache.AuthKey(auth, "maplesyrup", engine);
    for (TV3Priv priv : {TV3Priv::PrivAES192, TV3Priv::PrivAES192Reeder, TV3Priv::PrivAES256,
                         TV3Priv::PrivAES256Reeder, TV3Priv::Priv3DES})
      EXPECT_EQ(*cache.PrivKey(auth, priv, "maplesyrup", engine),
                kul.substr(0, PrivKeyLength(priv)))
          << int(auth) << "/" << int(priv);
  }
}

// 3DES-EDE's transform (draft-reeder-snmpv3-usm-3desede 5.1.1): the first 24
// bytes of the key are the three DES keys, the last 8 the pre-IV; the salt is
// boots | counter as with DES. Expected text computed with PyCryptodome.
TEST(Keys, TripleDesScopedPduMatchesIndependentCipher) {
  std::string key;
  for (int i = 1; i <= 32; ++i) key += static_cast<char>(i);
  const std::string pdu = BerObject(std::string(45, 'p'), BerTag::Sequence);
  std::string encrypted, params, plain, error;
  ASSERT_TRUE(EncryptScopedPdu(TV3Priv::Priv3DES, key, 7, 1234, 0x0102030405060708ull, pdu,
                               encrypted, params, error))
      << error;
  EXPECT_EQ(Plain(params), "0000000705060708");
  EXPECT_EQ(Plain(encrypted),
            "ed9f0beac6a401b3f9810bc35902425c7cc8c53c12f7cbfa9da88e94c4b6e0e6"
            "6e8b2b8c460ad1ea0ea293d90a9bde55");
  ASSERT_TRUE(DecryptScopedPdu(TV3Priv::Priv3DES, key, 7, 1234, params, encrypted, plain, error));
  ASSERT_TRUE(TrimScopedPdu(plain));
  EXPECT_EQ(plain, pdu);
}

// A bounded cache starts its localized keys afresh when full: every key it
// gives is still the right one.
TEST(Keys, BoundedCacheGivesTheSameKeys) {
  TV3KeyCache bounded;
  bounded.SetLimit(2);
  const std::string ku = PasswordToKey(TV3Auth::AuthSHA1, "maplesyrup");
  for (const char* engine : {"engine-1", "engine-2", "engine-3", "engine-1", "engine-3"}) {
    const TV3Secret key = bounded.AuthKey(TV3Auth::AuthSHA1, "maplesyrup", engine);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, LocalizeKu(TV3Auth::AuthSHA1, ku, engine)) << engine;
  }
}

// The MAC check covers the whole message with the MAC's place at zero, and a
// place outside the message fails rather than reads past it.
TEST(Keys, MacOfAMessageIsCheckedInPlace) {
  const std::string key(20, '\x42');
  std::string message = "header" + std::string(12, '\0') + "body";
  const std::string mac = AuthMac(TV3Auth::AuthSHA1, message, key);
  ASSERT_EQ(mac.size(), 12u);
  message.replace(6, 12, mac);
  EXPECT_TRUE(VerifyAuthMac(TV3Auth::AuthSHA1, key, message, 6));
  EXPECT_FALSE(VerifyAuthMac(TV3Auth::AuthSHA1, key, message, 5));
  EXPECT_FALSE(VerifyAuthMac(TV3Auth::AuthSHA1, key, message, message.size() - 11));
  EXPECT_FALSE(VerifyAuthMac(TV3Auth::AuthSHA1, key, message, message.size() + 1));
  message.back() ^= 1;
  EXPECT_FALSE(VerifyAuthMac(TV3Auth::AuthSHA1, key, message, 6));
}

// A decrypted scoped PDU: one SEQUENCE, padding after it cut.
TEST(Keys, DecryptedTextIsTrimmedToOneSequence) {
  struct Case {
    std::string Plain;
    bool Ok;
    size_t Size;
  };
  const Case cases[] = {
      {Bytes("30 02 04 00 00 00 00"), true, 4},
      {Bytes("30 81 02 04 00 07"), true, 5},
      {Bytes("30 84 00 00 00 01 05"), true, 7},
      {Bytes("30 03 04 00"), false, 0},              // longer than the text
      {Bytes("04 02 30 00"), false, 0},              // no SEQUENCE
      {Bytes("30 85 00 00 00 00 01 05"), false, 0},  // five length octets
      {Bytes("30 80 00 00"), false, 0},              // indefinite length
      {Bytes("30 82 00"), false, 0},                 // length octets missing
      {Bytes("30"), false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    std::string plain = c.Plain;
    EXPECT_EQ(TrimScopedPdu(plain), c.Ok) << Hex(c.Plain);
    if (c.Ok) {
      EXPECT_EQ(plain, c.Plain.substr(0, c.Size)) << Hex(c.Plain);
    }
  }
}

// The scoped PDU transforms: DES pads to whole blocks and puts the boots in the
// salt; AES carries the 64-bit salt; both decrypt to the PDU (DES with its
// padding after it).
TEST(Keys, ScopedPduTransformsRoundTrip) {
  const std::string pdu = BerObject(std::string(45, 'p'), BerTag::Sequence);  // 47 bytes
  for (TV3Priv mode : {TV3Priv::PrivDES, TV3Priv::PrivAES, TV3Priv::PrivAES192, TV3Priv::PrivAES256,
                       TV3Priv::PrivAES192Reeder, TV3Priv::PrivAES256Reeder, TV3Priv::Priv3DES}) {
    const bool chained = mode == TV3Priv::PrivDES || mode == TV3Priv::Priv3DES;
    const std::string key(PrivKeyLength(mode), '\x5a');
    std::string encrypted, params, plain, error;
    ASSERT_TRUE(
        EncryptScopedPdu(mode, key, 7, 1234, 0x0102030405060708ull, pdu, encrypted, params, error))
        << error;
    ASSERT_EQ(params.size(), 8u);
    if (chained) {
      EXPECT_EQ(Hex(params), "00 00 00 07 05 06 07 08");
      EXPECT_EQ(encrypted.size(), 48u);
    } else {
      EXPECT_EQ(Hex(params), "01 02 03 04 05 06 07 08");
      EXPECT_EQ(encrypted.size(), pdu.size());
    }
    ASSERT_TRUE(DecryptScopedPdu(mode, key, 7, 1234, params, encrypted, plain, error)) << error;
    EXPECT_EQ(plain.substr(0, pdu.size()), pdu);
    // AES takes the engine time into the IV; DES does not.
    ASSERT_TRUE(DecryptScopedPdu(mode, key, 7, 1235, params, encrypted, plain, error));
    EXPECT_EQ(plain.substr(0, pdu.size()) == pdu, chained);
    EXPECT_FALSE(DecryptScopedPdu(mode, key, 7, 1234, params.substr(1), encrypted, plain, error));
  }
  EXPECT_NE(NextSalt(), NextSalt());
}

// ---- The record ----

class V3PrivRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickSource([this] { return now; });
  }
  void TearDown() override { SetTickSource({}); }
  uint32_t now = 5000000;
};

const std::string kEngine = Bytes("80 00 1F 88 04 6B 65 6C 76 61 73 74 74 65 73 74");

// The record an agent would answer with, for the request's user: authenticated
// and, with a privacy password, encrypted.
void FillUser(TSNMPRec& rec, TV3Auth auth, TV3Priv priv, const std::string& privPassword) {
  rec.Version = 3;
  rec.Flags = privPassword.empty() ? TV3Flags::AuthNoPriv : TV3Flags::AuthPriv;
  rec.AuthMode = auth;
  rec.PrivMode = priv;
  rec.AuthEngineID = kEngine;
  rec.AuthEngineBoots = 4;
  rec.AuthEngineTime = 9000;
  rec.UserName = "user";
  rec.Password = "auth-password";
  rec.PrivPassword = privPassword;
}

// Every protocol pair: the scoped PDU goes encrypted with the salt beside it,
// the MAC has the protocol's length and checks, and the receiver's record
// decrypts it back to the bindings.
TEST_F(V3PrivRecord, EncryptedMessagesRoundTripForEveryPair) {
  for (TV3Auth auth : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1, TV3Auth::AuthSHA224,
                       TV3Auth::AuthSHA256, TV3Auth::AuthSHA384, TV3Auth::AuthSHA512}) {
    for (TV3Priv priv :
         {TV3Priv::PrivDES, TV3Priv::PrivAES, TV3Priv::PrivAES192, TV3Priv::PrivAES256,
          TV3Priv::PrivAES192Reeder, TV3Priv::PrivAES256Reeder, TV3Priv::Priv3DES}) {
      const std::string what = std::to_string(int(auth)) + "/" + std::to_string(int(priv));
      TSNMPRec sent;
      FillUser(sent, auth, priv, "priv-password");
      sent.PDUType = PduType::GetResponse;
      sent.AddVariable("1.3.6.1.2.1.1.1.0", "a secret description", BerTag::OctetString);
      const std::string wire = sent.BuildPacket();
      EXPECT_EQ(wire.find("a secret description"), std::string::npos) << what;
      EXPECT_EQ(sent.PrivKey.size(), 8u) << what;
      EXPECT_EQ(sent.AuthKey.size(), AuthMacLength(auth)) << what;

      TSNMPRec got;
      ASSERT_TRUE(got.ParsePacket(wire)) << what;
      EXPECT_TRUE(got.Encrypted()) << what;
      EXPECT_EQ(got.VariableCount(), 0) << what;
      EXPECT_EQ(got.PrivKey, sent.PrivKey) << what;
      ASSERT_NE(got.AuthParamsPos(), 0u) << what;

      TSNMPRec user;  // the receiving side: same user, same engine
      FillUser(user, auth, priv, "priv-password");
      ASSERT_TRUE(user.VerifyReplyDigest(wire, got)) << what;
      ASSERT_TRUE(user.DecryptReply(wire, got)) << what;
      EXPECT_FALSE(got.Encrypted()) << what;
      EXPECT_EQ(got.Flags, TV3Flags::AuthPriv) << what;
      EXPECT_EQ(got.PDUType, PduType::GetResponse) << what;
      EXPECT_EQ(got.ContextEngineID, kEngine) << what;
      EXPECT_EQ(got.FindValue("1.3.6.1.2.1.1.1.0"), "a secret description") << what;
      // The digest check still holds on the message as received.
      EXPECT_TRUE(user.VerifyReplyDigest(wire, got)) << what;
    }
  }
}

TEST_F(V3PrivRecord, RepliesThatDoNotDecryptAreRefused) {
  TSNMPRec sent;
  FillUser(sent, TV3Auth::AuthSHA256, TV3Priv::PrivAES, "priv-password");
  sent.PDUType = PduType::GetResponse;
  sent.AddVariable("1.3.6.1.2.1.1.1.0", "x", BerTag::OctetString);
  const std::string wire = sent.BuildPacket();

  struct Case {
    const char* what;
    TV3Priv priv;
    std::string privPassword;
  };
  const Case cases[] = {
      {"wrong privacy password", TV3Priv::PrivAES, "other-password"},
      {"wrong privacy protocol", TV3Priv::PrivAES256, "priv-password"},
      {"no privacy password", TV3Priv::PrivAES, ""},
  };
  for (const Case& c : cases) {
    TSNMPRec got;
    ASSERT_TRUE(got.ParsePacket(wire));
    TSNMPRec user;
    FillUser(user, TV3Auth::AuthSHA256, c.priv, c.privPassword);
    EXPECT_FALSE(user.DecryptReply(wire, got)) << c.what;
  }

  // A reply that claims privacy but carries its scoped PDU in plain.
  TSNMPRec plain;
  FillUser(plain, TV3Auth::AuthSHA256, TV3Priv::PrivAES, "");
  plain.Flags = TV3Flags::AuthPriv;
  plain.PDUType = PduType::GetResponse;
  const std::string plainWire = plain.BuildPacket();
  TSNMPRec got;
  ASSERT_TRUE(got.ParsePacket(plainWire));
  EXPECT_EQ(got.PDUType, PduType::GetResponse);
  TSNMPRec user;
  FillUser(user, TV3Auth::AuthSHA256, TV3Priv::PrivAES, "priv-password");
  EXPECT_FALSE(user.DecryptReply(plainWire, got));
  // Without the privacy flag nothing needs decrypting.
  got.Flags = TV3Flags::AuthNoPriv;
  EXPECT_TRUE(user.DecryptReply(plainWire, got));
}

// The longer MACs of RFC 7860 are found, checked and refused like the 12-byte ones.
TEST_F(V3PrivRecord, LongMacsAreCheckedWholly) {
  for (TV3Auth auth : {TV3Auth::AuthSHA224, TV3Auth::AuthSHA384, TV3Auth::AuthSHA512}) {
    TSNMPRec sent;
    FillUser(sent, auth, TV3Priv::PrivAES, "");
    sent.PDUType = PduType::GetResponse;
    const std::string wire = sent.BuildPacket();
    TSNMPRec got;
    ASSERT_TRUE(got.ParsePacket(wire));
    ASSERT_EQ(got.AuthKey.size(), AuthMacLength(auth));
    EXPECT_EQ(wire.substr(got.AuthParamsPos() - 1, got.AuthKey.size()), got.AuthKey);
    TSNMPRec user;
    FillUser(user, auth, TV3Priv::PrivAES, "");
    EXPECT_TRUE(user.VerifyReplyDigest(wire, got));
    // The last byte of the MAC counts, and so does every byte of the message.
    std::string bad = wire;
    bad[got.AuthParamsPos() - 1 + got.AuthKey.size() - 1] ^= 1;
    TSNMPRec badGot;
    ASSERT_TRUE(badGot.ParsePacket(bad));
    EXPECT_FALSE(user.VerifyReplyDigest(bad, badGot));
    bad = wire;
    bad.back() ^= 1;
    ASSERT_TRUE(badGot.ParsePacket(bad));
    EXPECT_FALSE(user.VerifyReplyDigest(bad, badGot));
    // Another protocol of another MAC length does not take it.
    user.AuthMode = TV3Auth::AuthSHA256;
    EXPECT_FALSE(user.VerifyReplyDigest(wire, got));
  }
}

// RFC 3414 3.2 step 7b around the sent record's notion of the agent's clock
// (boots 4, time 9000, taken 10 s ago: the agent's time is now about 9010).
TEST_F(V3PrivRecord, TimeWindowOfAnAuthenticReply) {
  TSNMPRec sent;
  FillUser(sent, TV3Auth::AuthSHA1, TV3Priv::PrivAES, "");
  sent.AuthEngineTimeStamp = now - 10000;
  struct Case {
    int32_t boots;
    int32_t time;
    TV3Flags flags;
    bool inside;
  };
  const Case cases[] = {
      {4, 9010, TV3Flags::AuthNoPriv, true},
      {4, 8860, TV3Flags::AuthNoPriv, true},   // 150 s behind
      {4, 8859, TV3Flags::AuthNoPriv, false},  // 151 s behind: a replay
      {4, 9010 - 282, TV3Flags::AuthNoPriv, false},
      {4, 99999, TV3Flags::AuthNoPriv, true},  // ahead
      {3, 9010, TV3Flags::AuthNoPriv, false},  // an earlier boot
      {5, 3, TV3Flags::AuthNoPriv, true},      // the agent rebooted since
      {3, 0, TV3Flags::NoAuthNoPriv, true},    // claims no authentication
  };
  for (const Case& c : cases) {
    TSNMPRec reply;
    reply.Flags = c.flags;
    reply.AuthEngineBoots = c.boots;
    reply.AuthEngineTime = c.time;
    EXPECT_EQ(sent.ReplyInTimeWindow(reply), c.inside) << c.boots << " " << c.time;
  }
  TSNMPRec reply;
  reply.Flags = TV3Flags::AuthNoPriv;
  reply.AuthEngineBoots = INT32_MAX;
  sent.AuthEngineBoots = INT32_MAX;
  EXPECT_FALSE(sent.ReplyInTimeWindow(reply));  // the boots count is used up
  TSNMPRec fresh;                               // knows no clock yet
  reply.AuthEngineBoots = 1;
  EXPECT_TRUE(fresh.ReplyInTimeWindow(reply));
}

// Key material goes on Reset; the privacy settings return to their defaults.
TEST_F(V3PrivRecord, ResetForgetsThePrivacySettings) {
  TSNMPRec rec;
  FillUser(rec, TV3Auth::AuthSHA512, TV3Priv::PrivDES, "priv-password");
  rec.PDUType = PduType::GetRequest;
  rec.BuildPacket();
  rec.Reset();
  EXPECT_EQ(rec.Password, "");
  EXPECT_EQ(rec.PrivPassword, "");
  EXPECT_EQ(rec.PrivMode, TV3Priv::PrivAES);
  EXPECT_EQ(rec.AuthMode, TV3Auth::AuthMD5);
  EXPECT_EQ(rec.SecurityError(), "");
}

}  // namespace
