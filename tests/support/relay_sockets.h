#pragma once
// The sockets the test relays (FrozenLink, CountingLink) are made of: a
// listening socket on a free loopback port, and each accepted connection
// paired with one to the relay's target, what both do with them, and what
// both tell their callers.
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <netinet/in.h>
#include <string>

namespace tarnvik::test {

// `host` (an IPv4 address) and `port` as a connect() wants them. Throws
// std::runtime_error naming `who` for anything but an IPv4 address.
sockaddr_in relayTarget(const QString& host, int port, const char* who);

// A non-blocking socket listening on a free loopback port, that port in
// `port`. Throws std::runtime_error naming `who`.
int listenOnLoopback(int& port, const char* who);

// A socket connected to `target` for the accepted connection `client`, both
// made non-blocking and without Nagle's delay; -1 when the target refused
// (`client` is left to the caller).
int connectRelayed(int client, const sockaddr_in& target);

// Every connection waiting on `listenFd`, each handed to `add` with its
// socket to `target` (one the target refused is closed and left out).
void acceptRelayed(int listenFd, const sockaddr_in& target,
                   const std::function<void(int client, int server)>& add);

// Moves what `from` has to the end of `held`; false when `from` closed or
// failed.
bool relayRead(int from, std::string& held);

// Writes what it can of `held` to `to`, dropping it from `held`; false when
// `to` failed.
bool relayWrite(int to, std::string& held);

// The two sockets of one relayed connection, closed with it.
struct RelayedSockets {
    RelayedSockets() = default;
    ~RelayedSockets();
    RelayedSockets(const RelayedSockets&) = delete;
    RelayedSockets& operator=(const RelayedSockets&) = delete;

    int client = -1;
    int server = -1;
    bool dead = false; // one side closed or failed: dropped at the end of the round
};

// Every connection waiting on `listenFd`, each a new `Pair` (a
// RelayedSockets) at the end of `pairs`, counted in `accepted`.
template <class Pair>
void acceptInto(int listenFd, const sockaddr_in& target, std::list<Pair>& pairs,
                std::atomic<int>& accepted) {
    acceptRelayed(listenFd, target, [&](int client, int server) {
        Pair& p = pairs.emplace_back();
        p.client = client;
        p.server = server;
        ++accepted;
    });
}

// What a caller of either relay asks it: the loopback port it listens on,
// the attachment's server setting for it ("127.0.0.1/PORT"), and the
// connections it accepted so far.
class RelayEndpoint {
  public:
    int port() const { return m_port; }
    QString server() const { return QStringLiteral("127.0.0.1/%1").arg(m_port); }
    int accepted() const { return m_accepted.load(); }

  protected:
    int m_port = 0;
    std::atomic<int> m_accepted{0};
};

} // namespace tarnvik::test
