// A scripted UDP peer on loopback, for what a real agent will not do: answer from
// another port or address, answer with a wrong request-id, answer with garbage.
//
// It listens on a port of its own choosing on one loopback address and, for each
// datagram that arrives, sends the answers its script returns, each after an
// optional delay, from the main socket, from a second port on the same address,
// or (IPv4 only) from 127.0.0.2. It runs in a thread of its own and stops in its
// destructor, or by itself after its lifetime.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snmp/snmpsend.h"

class FakeResponder {
 public:
  enum class From { Main, OtherPort, OtherAddress };

  struct Answer {
    std::string Data;
    From Source = From::Main;
    int DelayMs = 0;  // wait before this answer is sent
  };

  struct Request {
    std::string Data;
    std::string SenderIP;
    int SenderPort = 0;
  };

  using Script = std::function<std::vector<Answer>(const Request&)>;

  // address: "127.0.0.1" or "::1". The responder stops by itself after lifetimeMs.
  explicit FakeResponder(Script script, std::string address = "127.0.0.1", int lifetimeMs = 30000);
  ~FakeResponder();
  FakeResponder(const FakeResponder&) = delete;
  FakeResponder& operator=(const FakeResponder&) = delete;

  // False when a socket could not be made; the reason is in Error().
  bool Ok() const { return FError.empty(); }
  const std::string& Error() const { return FError; }

  // The main port as decimal text (for TargetPort), and the ports answers come from.
  std::string Port() const { return std::to_string(FMainPort); }
  int MainPort() const { return FMainPort; }
  int OtherPort() const { return FOtherPort; }
  int OtherAddressPort() const { return FOtherAddressPort; }

  // The datagrams received so far.
  std::vector<Request> Requests() const;
  // Waits up to timeoutMs until count datagrams have arrived.
  bool WaitForRequests(size_t count, int timeoutMs) const;

 private:
  void Run(int lifetimeMs);
  int OpenSocket(const std::string& address, int& port);

  Script FScript;
  std::string FAddress;
  std::string FError;
  int FMain = -1, FOther = -1, FOtherAddress = -1;
  int FMainPort = 0, FOtherPort = 0, FOtherAddressPort = 0;
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  mutable std::condition_variable FArrived;
  std::vector<Request> FRequests;
  std::thread FThread;
};

// A script that answers every request with a response carrying the same
// version, community and request-id and the bindings that answer() chooses
// for the request, from the address asked or (source) from another.
using Answerer = std::function<void(const kelvast::TSNMPRec& request, kelvast::TSNMPRec& response)>;
FakeResponder::Script Respond(Answerer answer,
                              FakeResponder::From source = FakeResponder::From::Main);
