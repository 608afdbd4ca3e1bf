// The sockets of net/ on loopback, the same on every platform (these run under
// wine too): the address type, the three socket classes talking to each other,
// the stop request and local time.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/localtime.h"
#include "net/signals.h"
#include "net/udpaddress.h"
#include "net/udpbatch.h"
#include "net/udpreceiver.h"
#include "net/udpsocket.h"

using namespace kelvast;

namespace {

// Waits up to about two seconds for datagrams on a batch socket.
std::vector<std::string> ReceiveSome(TUDPBatchSocket& socket, TUDPAddress* from = nullptr) {
  std::vector<std::string> got;
  std::vector<TUDPIncoming> in;
  for (int round = 0; round < 40 && got.empty(); ++round) {
    TUDPBatchSocket* sockets[1] = {&socket};
    const bool write[1] = {false};
    TUDPBatchSocket::Wait(sockets, write, 1, 50);
    socket.Receive(in);
    for (const TUDPIncoming& d : in) {
      got.emplace_back(d.Data, d.Size);
      if (from != nullptr) *from = d.Peer;
    }
  }
  return got;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

TEST(UDPAddress, ResolvesComparesHashesAndShowsItself) {
  struct Case {
    const char* Host;
    int Family;
    const char* Text;
  };
  const Case cases[] = {{"127.0.0.1", 4, "127.0.0.1"},
                        {"::1", 6, "::1"},
                        {"10.1.2.3", 4, "10.1.2.3"},
                        {"2001:db8::7", 6, "2001:db8::7"}};
  for (const Case& c : cases) {
    TUDPAddress a, b;
    ASSERT_TRUE(ResolveUDPAddress(c.Host, 161, a)) << c.Host;
    ASSERT_TRUE(ResolveUDPAddress(c.Host, "161", false, b)) << c.Host;
    EXPECT_EQ(a.Family(), c.Family) << c.Host;
    EXPECT_EQ(a.Text(), c.Text);
    EXPECT_EQ(a.Port(), 161);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(TUDPAddressHash()(a), TUDPAddressHash()(b));
    b.SetPort(162);
    EXPECT_EQ(b.Port(), 162);
    EXPECT_FALSE(a == b) << c.Host;
  }
  const TUDPAddress made = MakeUDPAddress4(0x7F000001, 1161);
  TUDPAddress resolved;
  ASSERT_TRUE(ResolveUDPAddress("127.0.0.1", 1161, resolved));
  EXPECT_TRUE(made == resolved);
  std::unordered_set<TUDPAddress, TUDPAddressHash> set{made, resolved};
  EXPECT_EQ(set.size(), 1u);

  const TUDPAddress empty;
  EXPECT_EQ(empty.Family(), 0);
  EXPECT_EQ(empty.Port(), 0);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_TRUE(empty == TUDPAddress());
  EXPECT_FALSE(empty == made);
  TUDPAddress none;
  EXPECT_FALSE(ResolveUDPAddress("no such host.invalid", 161, none));
  // Passive with no host: every local address.
  TUDPAddress any;
  ASSERT_TRUE(ResolveUDPAddress("", "0", true, any));
  EXPECT_EQ(any.Text(), "0.0.0.0");
}

// Every address of a name, each once (the system gives one per socket type
// unless asked for datagrams alone).
TEST(UDPAddress, ResolvesEveryAddressOfANameOnce) {
  const std::vector<TUDPAddress> numeric = ResolveAllUDPAddresses("::1", "1161");
  ASSERT_EQ(numeric.size(), 1u);
  EXPECT_EQ(numeric[0].Text(), "::1");
  EXPECT_EQ(numeric[0].Port(), 1161);
  const std::vector<TUDPAddress> local = ResolveAllUDPAddresses("localhost", "161");
  ASSERT_FALSE(local.empty());
  bool loopback4 = false;
  for (size_t k = 0; k < local.size(); ++k) {
    loopback4 = loopback4 || local[k].Text() == "127.0.0.1";
    for (size_t j = 0; j < k; ++j) EXPECT_FALSE(local[j] == local[k]) << local[k].Text();
  }
  EXPECT_TRUE(loopback4);
  EXPECT_TRUE(ResolveAllUDPAddresses("no such host.invalid", "161").empty());
  EXPECT_TRUE(ResolveAllUDPAddresses("", "161").empty());
}

// The batch socket, the receiver and the requester's socket pass datagrams to
// each other and name each other's addresses alike.
TEST(UDPSockets, TalkToEachOtherOnLoopback) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    TUDPReceiver receiver;
    ASSERT_TRUE(receiver.Bind(host, "0")) << SocketErrorText(receiver.LastError());
    TUDPAddress receiverAddress;
    ASSERT_TRUE(
        ResolveUDPAddress(host, static_cast<uint16_t>(receiver.LocalPort()), receiverAddress));

    TUDPBatchSocket batch;
    ASSERT_TRUE(batch.Open(receiverAddress.Family(), 1 << 20));
    const std::string first = "one", second(3000, 'x');
    const TUDPOutgoing out[2] = {{&receiverAddress, first.data(), first.size()},
                                 {&receiverAddress, second.data(), second.size()}};
    ASSERT_EQ(batch.Send(out, 2), 2u) << SocketErrorText(batch.LastError());

    std::string data;
    TUDPAddress from;
    ASSERT_EQ(receiver.Receive(data, from, 2000), TUDPReceiver::Wait::Datagram);
    EXPECT_EQ(data, first);
    ASSERT_EQ(receiver.Receive(data, from, 2000), TUDPReceiver::Wait::Datagram);
    EXPECT_EQ(data, second);
    EXPECT_EQ(from.Text(), host);
    ASSERT_TRUE(receiver.SendTo("answer", from));
    TUDPAddress answeredBy;
    EXPECT_EQ(ReceiveSome(batch, &answeredBy), std::vector<std::string>{"answer"});
    EXPECT_TRUE(answeredBy == receiverAddress);

    // The requester's socket, filtering senders: an answer from the receiver's
    // port comes through, its address is the receiver's.
    TUDPSocket requester;
    requester.Connect(host, std::to_string(receiver.LocalPort()));
    ASSERT_EQ(requester.LastError(), 0);
    requester.SendString("question");
    ASSERT_EQ(requester.LastError(), 0);
    ASSERT_EQ(receiver.Receive(data, from, 2000), TUDPReceiver::Wait::Datagram);
    EXPECT_EQ(data, "question");
    EXPECT_EQ(from.Port(), requester.GetLocalSinPort());
    // A datagram from another sender is dropped by the filter; the receiver's gets through.
    const TUDPOutgoing stray{&from, first.data(), first.size()};
    ASSERT_EQ(batch.Send(&stray, 1), 1u);
    ASSERT_TRUE(receiver.SendTo("reply", from));
    EXPECT_EQ(requester.RecvPacket(2000), "reply");
    EXPECT_EQ(requester.GetRemoteSinIP(), host);
    EXPECT_EQ(requester.GetRemoteSinPort(), receiver.LocalPort());
    EXPECT_EQ(requester.RecvPacket(100), "");
    EXPECT_EQ(requester.LastError(), SockError::Timeout);
  }
}

TEST(StopSignals, RequestStopsWhileInstalledAndOldHandlersReturn) {
  static volatile std::sig_atomic_t before = 0;
  const auto previous = std::signal(SIGINT, [](int) { before = 1; });
  {
    TStopSignals signals;
    EXPECT_FALSE(TStopSignals::Requested());
    std::raise(SIGINT);
    EXPECT_TRUE(TStopSignals::Requested());
    EXPECT_EQ(before, 0);
  }
  {
    TStopSignals again;  // a new run starts without the old request
    EXPECT_FALSE(TStopSignals::Requested());
    std::raise(SIGTERM);
    EXPECT_TRUE(TStopSignals::Requested());
  }
  std::raise(SIGINT);
  EXPECT_EQ(before, 1);
  std::signal(SIGINT, previous);
}

// The local calendar time less its offset is the moment itself, in whatever
// zone the test runs (CTest sets one with daylight saving time on POSIX systems).
TEST(LocalTime, FieldsLessOffsetGiveTheMoment) {
  for (const std::time_t moment : {std::time_t{0}, std::time_t{1000000000}, std::time_t{1711846800},
                                   std::time_t{1729990800}, std::time(nullptr)}) {
    std::tm local{};
    int offset = 12345;
    ASSERT_TRUE(LocalTime(moment, local, offset)) << moment;
    EXPECT_LE(offset < 0 ? -offset : offset, 14 * 60) << moment;
    const int64_t minutes =
        DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            1440 +
        local.tm_hour * 60 + local.tm_min - offset;
    EXPECT_EQ(minutes, static_cast<int64_t>(moment) / 60) << moment;
  }
}
