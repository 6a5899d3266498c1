#pragma once
// A TCP relay on loopback between the terminal and the Firebird server that
// can freeze: what a terminal sees when the server PC it attaches to hangs,
// loses power or has its cable pulled. Frozen, the relay keeps every socket
// open and passes no byte either way, so neither side gets an answer nor a
// closed connection (its kernel still acknowledges what is sent, as the
// network between two PCs does until a retransmission gives up). New
// connections are accepted while frozen and held the same way.
//
// The attachment's server setting for it is server() (RelayEndpoint).
#include "relay_sockets.h"

#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace tarnvik::test {

class FrozenLink : public RelayEndpoint {
  public:
    // Relays to `targetHost`:`targetPort` (the test server by default).
    explicit FrozenLink(const QString& targetHost = QStringLiteral("127.0.0.1"),
                        int targetPort = 3050);
    ~FrozenLink(); // closes every connection and the listening socket
    FrozenLink(const FrozenLink&) = delete;
    FrozenLink& operator=(const FrozenLink&) = delete;

    // Stops passing bytes; every socket stays open. Takes effect before
    // the relay reads anything more.
    void freeze();
    // Passes bytes again, what was held back first.
    void thaw();
    // Closes every relayed connection on both sides (a cut cable that the
    // peers do notice); the listening socket stays.
    void cut();
    bool frozen() const { return m_frozen.load(); }

  private:
    void run();
    void wake();

    struct State;
    std::unique_ptr<State> d;
    std::atomic<bool> m_frozen{false};
    std::atomic<bool> m_cutWanted{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace tarnvik::test
