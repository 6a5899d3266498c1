#pragma once
// The sockets the test relays (FrozenLink, CountingLink) are made of: a
// listening socket on a free loopback port, and each accepted connection
// paired with one to the relay's target.
#include <QString>
#include <functional>
#include <netinet/in.h>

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

} // namespace tarnvik::test
