/*
 * Answers UDP requests on loopback with whatever a test's script returns, and records what
 * arrived. The constructor binds the sockets and then starts a thread that polls the main one,
 * stores each datagram under a lock, wakes waiting tests and plays the script's answers in order.
 * Requests and WaitForRequests read the stored list from the test's thread under the same lock.
 * Respond builds a script that parses a request and lets a callback fill in the matching response.
 */
#include "fake_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace {

// Fills addr with a numeric address and port; false when the text is no address.
bool MakeAddress(const std::string& ip, int port, sockaddr_storage& addr, socklen_t& len) {
  // Both address families share this storage, so it is cleared once and IPv4 is tried first.
  // inet_pton takes numeric addresses, so a host name ends in false.
  std::memset(&addr, 0, sizeof addr);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Turns a socket address back into text and a host-order port; a family other than AF_INET is read
// as IPv6.
void Describe(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

// The thread starts last, when the descriptors and ports are settled, so Run can use them without
// the lock.
FakeResponder::FakeResponder(Script script, std::string address, int lifetimeMs)
    : FScript(std::move(script)), FAddress(std::move(address)) {
  FMain = OpenSocket(FAddress, FMainPort);
  FOther = OpenSocket(FAddress, FOtherPort);
  if (FAddress.find(':') == std::string::npos)
    FOtherAddress = OpenSocket("127.0.0.2", FOtherAddressPort);
  if (FMain < 0 || FOther < 0) {
    if (FError.empty()) FError = "no socket";
    return;
  }
  FThread = std::thread([this, lifetimeMs] { Run(lifetimeMs); });
}

// The join comes before the closes, so that Run is no longer using a descriptor when it is closed.
FakeResponder::~FakeResponder() {
  FStop = true;
  if (FThread.joinable()) FThread.join();
  for (int fd : {FMain, FOther, FOtherAddress})
    if (fd >= 0) close(fd);
}

// Returns a bound descriptor, or -1 with the reason in FError. It binds to port 0, which lets the
// system pick a free port, and getsockname then tells which one it was.
int FakeResponder::OpenSocket(const std::string& address, int& port) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!MakeAddress(address, 0, addr, len)) {
    FError = "not an address: " + address;
    return -1;
  }
  const int fd = socket(addr.ss_family, SOCK_DGRAM, 0);
  if (fd < 0) {
    FError = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    FError = "bind " + address + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  socklen_t got = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &got);
  std::string ip;
  Describe(addr, ip, port);
  return fd;
}

std::vector<FakeResponder::Request> FakeResponder::Requests() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FRequests;
}

// The predicate is tested before waiting and after each wake-up, so datagrams that came earlier
// count and a spurious wake-up does no harm. False means the time ran out.
bool FakeResponder::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> guard(FLock);
  return FArrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return FRequests.size() >= count; });
}

void FakeResponder::Run(int lifetimeMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
  std::string buf(65536, '\0');
  while (!FStop && std::chrono::steady_clock::now() < end) {
    pollfd pfd{FMain, POLLIN, 0};
    // The 20 ms limit lets the loop look at FStop and the lifetime even when nothing arrives.
    if (poll(&pfd, 1, 20) <= 0) continue;
    sockaddr_storage from;
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        recvfrom(FMain, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) continue;
    Request req;
    req.Data.assign(buf.data(), static_cast<size_t>(n));
    Describe(from, req.SenderIP, req.SenderPort);
    {
      // Stored before the script runs, so a test sees the request even while its answer is
      // delayed; the lock is released before the script is called.
      std::lock_guard<std::mutex> guard(FLock);
      FRequests.push_back(req);
    }
    FArrived.notify_all();
    // Answers go out one after another and each delay starts when the previous one is done: two
    // delays of 50 ms send the second answer after about 100 ms. Meanwhile new datagrams wait in
    // the socket.
    for (const Answer& answer : FScript(req)) {
      // Sleep in small steps so that the destructor is not held up.
      const auto sendAt =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.DelayMs);
      while (!FStop && std::chrono::steady_clock::now() < sendAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (FStop) return;
      int fd = FMain;
      if (answer.Source == From::OtherPort) fd = FOther;
      if (answer.Source == From::OtherAddress) fd = FOtherAddress;
      // An answer from the other address is skipped where that socket does not exist, as on IPv6.
      if (fd < 0) continue;
      sendto(fd, answer.Data.data(), answer.Data.size(), 0, reinterpret_cast<sockaddr*>(&from),
             fromLen);
    }
  }
}

FakeResponder::Script Respond(Answerer answer, FakeResponder::From source) {
  return [answer, source](const FakeResponder::Request& r) {
    kelvast::TSNMPRec request;
    if (!request.ParsePacket(r.Data)) return std::vector<FakeResponder::Answer>{};
    kelvast::TSNMPRec response;
    response.Version = request.Version;
    response.Community = request.Community;
    response.PDUType = kelvast::PduType::GetResponse;
    response.ID = request.ID;
    // Called after the defaults are set, so a test can overwrite the request-id or community to
    // make a response that does not match.
    answer(request, response);
    FakeResponder::Answer reply{response.BuildPacket()};
    reply.Source = source;
    return std::vector<FakeResponder::Answer>{reply};
  };
}
