#pragma once
// A TCP relay on loopback between the terminal and the Firebird server that
// counts the protocol's turns and can make each one cost a link's latency:
// what a checkout terminal attached over the shop's network pays. A turn is
// what the program sends after the server last spoke (the client library
// answers every reply of the server with its next request, so each turn is
// one round trip the program waited for). Each piece the program sends is
// held back `delay` before it goes on: the whole round trip's latency on
// the way in, none on the way back.
//
// The attachment's server setting for it is server() (RelayEndpoint).
#include "relay_sockets.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tarnvik::test {

class CountingLink : public RelayEndpoint {
  public:
    explicit CountingLink(const QString& targetHost = QStringLiteral("127.0.0.1"),
                          int targetPort = 3050);
    ~CountingLink(); // closes every connection and the listening socket
    CountingLink(const CountingLink&) = delete;
    CountingLink& operator=(const CountingLink&) = delete;

    // The latency each turn costs from now on (0: none).
    void setDelay(std::chrono::microseconds delay) { m_delayUs = delay.count(); }
    // Turns since the start or the last reset, over every connection.
    long long turns() const { return m_turns.load(); }
    void resetTurns() { m_turns = 0; }

  private:
    void run();

    struct State;
    std::unique_ptr<State> d;
    std::atomic<long long> m_delayUs{0};
    std::atomic<long long> m_turns{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tarnvik::test
