#pragma once
// The demo franchise web service over HTTP: the franchise's routes under
// "/delphi/", a HEAD answer for the terminals' reachability probe, a page and
// a JSON view of what arrived, and optional faults on the POST routes so that
// a user can watch the terminal ride them out. Listens on 127.0.0.1 only.
#include "demo/demo_store.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace tarnvik::demo {

struct FaultOptions {
    int slowMs = 0;         // delay before every franchise answer (HEAD included)
    double fail500 = 0;     // fraction of POSTs answered 500, nothing stored
    double nonJson = 0;     // fraction of POSTs answered with an HTML page, nothing stored
    double drop = 0;        // fraction of POSTs stored, then closed without an answer
    std::uint32_t seed = 7; // the faults repeat from run to run

    // Empty when usable, else why not (a rate outside 0..1, rates adding past 1).
    std::string problem() const;
};

class DemoService {
  public:
    explicit DemoService(FaultOptions faults = {}, bool logRequests = false);
    ~DemoService(); // stops and joins
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // Binds 127.0.0.1:port (0: any free port), starts serving in a thread of
    // its own and returns the port. Throws std::runtime_error when it cannot bind.
    int start(int port);
    void stop();

    int port() const { return m_port; }
    DemoStore& store() { return m_store; }

  private:
    enum class Fault { None, Fail500, NonJson, Drop };

    void installRoutes();
    Fault nextFault();
    void pause() const;
    void note(const httplib::Request& req, int status, const std::string& what);
    std::string page() const;

    FaultOptions m_faults;
    bool m_logRequests;
    DemoStore m_store;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    std::mutex m_faultMutex;
    std::mt19937 m_faultEngine;

    mutable std::mutex m_logMutex;
    std::deque<std::string> m_recent; // newest first, for the page
    long long m_requests = 0;
    long long m_faultsInjected = 0;
};

} // namespace tarnvik::demo
