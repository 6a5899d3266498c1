/*
 * Serves the demo franchise over HTTP from a cpp-httplib server that runs in a thread of its own.
 * A POST goes through one shared wrapper that waits, draws a fault, parses the body, calls the
 * route's handler and logs the outcome; the handlers pass the body to the store or fetch catalogue
 * rows. Requests can run at the same time, so the fault generator and the request log each have
 * their own mutex. The constructor registers the routes, start() binds and then launches the
 * thread, and stop(), which the destructor also calls, ends the server before joining.
 */
#include "demo/demo_service.h"

#include "demo/demo_catalogue.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <iostream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace tarnvik::demo {

using json = nlohmann::ordered_json;

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
// When a 41st line is put at the front of the log, the oldest drops off the back.
constexpr std::size_t kRecentKept = 40;

// Like the franchise's own service, answers escape every non-ASCII
// character, so they are plain ASCII on the wire.
std::string asciiJson(const json& value) {
    return value.dump(-1, ' ', true);
}

// Makes text received from terminals fit for the page's cells. The input is walked once and the
// result built apart from it, so the "&" of an entity just written is not escaped again. UTF-8
// bytes pass through unchanged.
std::string html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Uses localtime_r because several requests may be logged at once, and plain localtime shares one
// static result.
std::string clockText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}

// cpp-httplib gives a handler no way to close its connection without an
// answer, so find this request's socket among the process's descriptors (the
// one whose local and peer ports are the request's) and shut it down; the
// library's own write then fails and it closes the descriptor as usual.
bool closeWithoutAnswer(const httplib::Request& req) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool done = false;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", where strtol consumes nothing, and any other name that is not wholly
        // a number.
        if (end == entry->d_name || *end != '\0')
            continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        // getsockname fails on descriptors that are not sockets, such as the open directory
        // itself. getpeername fails on the listening socket, which has the right local port but no
        // peer.
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) !=
                0 ||
            local.sin_family != AF_INET ||
            ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        // Connections to this server share the local port, so the peer port is what tells them
        // apart. The socket is shut down but not closed: the library still owns the descriptor,
        // and closing it here could let its number be reused before the library closes it too.
        if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
            done = true;
            break;
        }
    }
    ::closedir(dir);
    // False means no socket matched, and the caller then sends the normal answer.
    return done;
}

// Accepts the branch as a JSON number or as text, since valueText turns both into text.
int filialFrom(const json& body) {
    const std::string text = valueText(body, "filial_id");
    try {
        std::size_t used = 0;
        const int id = std::stoi(text, &used);
        // stoi stops at the first character it cannot use, so "12abc" gives 12 with used = 2 of 5
        // and is refused. Empty and out-of-range text make stoi throw; both end in the same
        // BadRequest below.
        if (used == text.size())
            return id;
    } catch (const std::exception&) {
    }
    throw BadRequest("filial_id inválido: \"" + text + "\"");
}

// Sent with status 200, so a terminal only finds out that something is wrong when it looks at the
// content type or tries to parse the body.
const char* const kMaintenancePage =
    "<!DOCTYPE html><html><head><title>Em manuten&ccedil;&atilde;o</title></head>"
    "<body><h1>Servi&ccedil;o em manuten&ccedil;&atilde;o</h1>"
    "<p>Tente novamente em alguns minutos.</p></body></html>";

} // namespace

std::string FaultOptions::problem() const {
    // The range test is written as a negation so that NaN is refused too: each comparison with NaN
    // is false.
    for (double rate : {fail500, nonJson, drop})
        if (!(rate >= 0.0 && rate <= 1.0))
            return "a fault rate must be a fraction between 0 and 1";
    // The small slack lets fractions that add up to 1 on paper pass when binary rounding puts
    // their sum just above it.
    if (fail500 + nonJson + drop > 1.0 + 1e-9)
        return "the fault rates together must not exceed 1";
    if (slowMs < 0)
        return "--slow must not be negative";
    return {};
}

// Seeds the fault generator once, so the same seed gives the same sequence of draws. The route
// handlers keep a pointer to this object, which therefore must stay where it is while the server
// runs.
DemoService::DemoService(FaultOptions faults, bool logRequests)
    : m_faults(faults), m_logRequests(logRequests), m_server(std::make_unique<httplib::Server>()),
      m_faultEngine(faults.seed) {
    // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, with which
    // a second demo server on the same port would silently share the
    // terminal's requests instead of failing to start.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Done before start() can launch the thread, so the route table does not change while requests
    // are served.
    installRoutes();
}

// Destroying a std::thread that is still joinable ends the program, and the handlers use the other
// members, so the thread must be finished before any of them goes.
DemoService::~DemoService() {
    stop();
}

// Must not be called again while the thread runs, because assigning over a joinable std::thread
// ends the program.
int DemoService::start(int port) {
    // A terminal that gives up on a slow answer closes its end; writing the
    // answer then must fail quietly instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The two calls report differently: bind_to_any_port returns the chosen port or a negative
    // value, bind_to_port only success or failure. Both are brought to "port or -1". Binding
    // happens in the caller's thread, so a failure can be thrown to the caller.
    const int bound = port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                                : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                                 " (port in use?)");
    m_port = bound;
    // listen_after_bind blocks for as long as the server runs, hence the separate thread.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return m_port;
}

// The server is stopped before the join, because the thread stays in listen_after_bind() until
// then. The joinable test lets this run twice, or on a service that was not started.
void DemoService::stop() {
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Picks at most one fault per call by laying the rates end to end on [0, 1). With drop 0.1,
// fail500 0.2 and nonJson 0.1, a draw below 0.1 drops, 0.1 to 0.3 answers 500, 0.3 to 0.4 sends
// HTML, and the rest is normal; u = 0.25 gives Fail500.
DemoService::Fault DemoService::nextFault() {
    double u = 0;
    {
        std::lock_guard lock(m_faultMutex);
        // The generator yields 0 to 4294967295, so dividing by 2^32 never reaches 1: a rate of 1
        // hits on each draw and a rate of 0 on none. Drawing changes the generator's state, hence
        // the lock.
        u = static_cast<double>(m_faultEngine()) / 4294967296.0; // [0, 1)
    }
    if (u < m_faults.drop)
        return Fault::Drop;
    if (u < m_faults.drop + m_faults.fail500)
        return Fault::Fail500;
    if (u < m_faults.drop + m_faults.fail500 + m_faults.nonJson)
        return Fault::NonJson;
    return Fault::None;
}

// Sleeps in the thread that handles the request and holds no lock, so other requests can go on.
void DemoService::pause() const {
    if (m_faults.slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_faults.slowMs));
}

// Status 0 stands for a connection closed without an answer. The line is put together before the
// lock is taken, to keep the locked part short.
void DemoService::note(const httplib::Request& req, int status, const std::string& what) {
    std::ostringstream line;
    line << clockText() << "  " << req.method << ' ' << req.path << "  -> "
         << (status == 0 ? std::string("(connection closed)") : std::to_string(status));
    if (!what.empty())
        line << "  " << what;
    // Covers the counter, the list and the console, so lines from parallel requests do not mix. A
    // caller must not hold m_logMutex already, as it cannot be locked twice by one thread.
    std::lock_guard lock(m_logMutex);
    ++m_requests;
    m_recent.push_front(line.str());
    if (m_recent.size() > kRecentKept)
        m_recent.pop_back();
    if (m_logRequests)
        std::cout << line.str() << std::endl;
}

void DemoService::installRoutes() {
    using httplib::Request;
    using httplib::Response;
    using Handle = std::function<json(const json& body, std::string& summary)>;

    // The terminals' reachability probe is a HEAD on the base URL; any path answers.
    m_server->set_pre_routing_handler([this](const Request& req, Response& res) {
        // Unhandled passes the request on to the normal routes. A HEAD request is delayed and
        // logged like a POST, but draws no fault.
        if (req.method != "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        pause();
        res.status = 200;
        note(req, 200, {});
        return httplib::Server::HandlerResponse::Handled;
    });

    // The handler is captured by value because the registered route outlives this function's
    // locals.
    const auto post = [this](const std::string& route, Handle handle) {
        m_server->Post(route, [this, handle](const Request& req, Response& res) {
            pause();
            // Drawn before the body is looked at, so a malformed POST also uses up one draw.
            const Fault fault = nextFault();
            if (fault == Fault::Fail500 || fault == Fault::NonJson) {
                {
                    // The lock has its own scope because note() below takes the same mutex.
                    std::lock_guard lock(m_logMutex);
                    ++m_faultsInjected;
                }
                if (fault == Fault::Fail500) {
                    res.status = 500;
                    res.set_content(asciiJson({{"erro", "falha simulada (--fail-500)"}}),
                                    kJsonType);
                    note(req, 500, "simulated failure, nothing stored");
                } else {
                    res.status = 200;
                    res.set_content(kMaintenancePage, "text/html; charset=utf-8");
                    note(req, 200, "simulated HTML page, nothing stored");
                }
                return;
            }

            // With exceptions turned off, a syntax error gives a discarded value, which is turned
            // into a BadRequest below so that it shares the 400 answer.
            const json body = json::parse(req.body, nullptr, false);
            std::string summary;
            json answer;
            try {
                if (body.is_discarded())
                    throw BadRequest("o corpo não é JSON válido");
                answer = handle(body, summary);
            } catch (const BadRequest& e) {
                res.status = 400;
                res.set_content(asciiJson({{"retorno", false}, {"erro", e.what()}}), kJsonType);
                note(req, 400, e.what());
                return;
            }

            // Acted on only after the handler has run: the data is stored but the terminal gets no
            // acknowledgement, which is the case that makes it send the same sale again. A body
            // refused with 400 has already returned and is not dropped.
            if (fault == Fault::Drop) {
                {
                    std::lock_guard lock(m_logMutex);
                    ++m_faultsInjected;
                }
                if (closeWithoutAnswer(req)) {
                    note(req, 0, summary + " - stored, answer dropped");
                    return;
                }
            }
            res.status = 200;
            res.set_content(asciiJson(answer), kJsonType);
            note(req, 200, summary);
        });
    };

    post("/delphi/vendaspdv/", [this](const json& body, std::string& summary) {
        json answer = m_store.receiveSales(body);
        // The size is read after receiveSales has made sure that the body is a list. Three sales,
        // one of them without num_fat, log as "3 sale(s), 2 acknowledged".
        summary = std::to_string(body.size()) + " sale(s), " +
                  std::to_string(answer["vendas_recebidas"].size()) + " acknowledged";
        return answer;
    });
    post("/delphi/sangriaspdv/", [this](const json& body, std::string& summary) {
        json answer = m_store.receiveWithdrawals(body);
        summary = std::to_string(body.size()) + " withdrawal(s), " +
                  std::to_string(answer["sangrias_recebidas"].size()) + " acknowledged";
        return answer;
    });
    post("/delphi/deletevendashostname", [this](const json& body, std::string& summary) {
        json answer = m_store.deleteSales(body);
        summary = "deleted " + answer["apagadas"].dump() + " sale(s)";
        return answer;
    });
    post("/delphi/sangriaspdvDel", [this](const json& body, std::string& summary) {
        json answer = m_store.deleteWithdrawals(body);
        summary = "deleted " + answer["apagadas"].dump() + " withdrawal(s)";
        return answer;
    });
    post("/delphi/getprodutospdvquelmaris", [](const json& body, std::string& summary) {
        // Checked first because valueText gives empty text for anything but an object, and the
        // error would then blame filial_id.
        if (!body.is_object())
            throw BadRequest("o corpo deve ser um objeto JSON");
        const int filial = filialFrom(body);
        json products = demoProducts(filial);
        // The count is read before the products are moved into the answer.
        summary =
            std::to_string(products.size()) + " products for branch " + std::to_string(filial);
        return json{{"retorno", true}, {"produtos", std::move(products)}};
    });
    post("/delphi/getclientes", [](const json& body, std::string& summary) {
        if (!body.is_object())
            throw BadRequest("o corpo deve ser um objeto JSON");
        // Called only for its check; the clients do not depend on the branch.
        filialFrom(body);
        json clients = demoClients();
        summary = std::to_string(clients.size()) + " clients";
        const std::size_t count = clients.size();
        return json{{"retorno", true}, {"qtde", count}, {"dados", std::move(clients)}};
    });

    // The GET routes bypass the wrapper above, so they are not delayed, faulted or logged, and the
    // page's own refresh does not crowd the request log.
    m_server->Get("/received.json", [this](const Request&, Response& res) {
        res.set_content(m_store.received().dump(1, ' ', true), kJsonType);
    });
    m_server->Get("/", [this](const Request&, Response& res) {
        res.set_content(page(), "text/html; charset=utf-8");
    });
}

std::string DemoService::page() const {
    // Works on copies, so the store is not locked while the HTML is written. Each list is fetched
    // separately, so a request arriving in between may show in one and not in the other.
    const auto sales = m_store.sales();
    const auto withdrawals = m_store.withdrawals();
    std::ostringstream out;
    out << "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"refresh\" content=\"3\"><title>Franquia demo</title>"
           "<style>body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse;"
           "margin-bottom:1.5em}td,th{border:1px solid #bbb;padding:2px 8px;text-align:left}"
           "th{background:#dde6f5}td.n{text-align:right}pre{background:#f4f4f4;padding:8px}"
           "</style></head><body>";
    out << "<h1>Franquia demo: o que chegou</h1>";
    out << "<p>" << sales.size() << " venda(s), " << withdrawals.size()
        << " sangria(s) recebidas. Esta p&aacute;gina se atualiza a cada 3 s; "
           "<a href=\"/received.json\">received.json</a> traz o mesmo em JSON.</p>";
    {
        // The log mutex is held only here and around the recent lines below, so requests can be
        // logged while the tables are being built.
        std::lock_guard lock(m_logMutex);
        out << "<p>Requisi&ccedil;&otilde;es: " << m_requests
            << "; falhas simuladas: " << m_faultsInjected << " (--slow " << m_faults.slowMs
            << " ms, --fail-500 " << m_faults.fail500 << ", --non-json " << m_faults.nonJson
            << ", --drop " << m_faults.drop << ")</p>";
    }

    out << "<h2>Vendas</h2><table><tr><th>franquia</th><th>filial</th><th>num_fat</th>"
           "<th>num_fat_web</th><th>data</th><th>hostname</th><th>vendedor</th><th>cliente</th>"
           "<th>total</th><th>itens</th><th>cart&otilde;es</th><th>recebida</th>"
           "<th>&uacute;ltima vez</th></tr>";
    // Text columns go through html(), as their contents come from the terminals; counts and web
    // numbers are written directly.
    for (const StoredSale& s : sales)
        out << "<tr><td>" << html(s.franquia) << "</td><td>" << html(s.filialId)
            << "</td><td class=n>" << html(s.numFat) << "</td><td class=n>" << s.numFatWeb
            << "</td><td>" << html(s.dtVenda) << "</td><td>" << html(s.hostname) << "</td><td>"
            << html(s.vendedorId) << "</td><td>" << html(s.clienteNome) << "</td><td class=n>"
            << html(s.totalPagar) << "</td><td class=n>" << s.items << "</td><td class=n>"
            << s.cardPayments << "</td><td class=n>" << s.timesReceived << "x</td><td>"
            << html(s.lastReceived) << "</td></tr>";
    out << "</table>";

    out << "<h2>Sangrias</h2><table><tr><th>franquia</th><th>filial</th><th>id</th><th>data</th>"
           "<th>hor&aacute;rio</th><th>valor</th><th>hostname</th><th>operador</th>"
           "<th>supervisor</th><th>recebida</th><th>&uacute;ltima vez</th></tr>";
    for (const StoredWithdrawal& w : withdrawals)
        out << "<tr><td>" << html(w.franquia) << "</td><td>" << html(w.filialId)
            << "</td><td class=n>" << html(w.id) << "</td><td>" << html(w.data) << "</td><td>"
            << html(w.horario) << "</td><td class=n>" << html(w.valor) << "</td><td>"
            << html(w.hostname) << "</td><td>" << html(w.operadorId) << "</td><td>"
            << html(w.supervisorId) << "</td><td class=n>" << w.timesReceived << "x</td><td>"
            << html(w.lastReceived) << "</td></tr>";
    out << "</table>";

    // A re-send ("Reenviar Vendas" / "Reenviar Sangrias") deletes first; the
    // rows then come back above as new arrivals (a sale with a new web number).
    out << "<h2>Exclus&otilde;es para reenvio</h2><table><tr><th>quando</th><th>o qu&ecirc;</th>"
           "<th>franquia</th><th>filial</th><th>hostname</th><th>data</th><th>operador</th>"
           "<th>apagadas</th></tr>";
    // The loop keeps the returned copy alive until it ends.
    for (const StoredDeletion& d : m_store.deletions())
        out << "<tr><td>" << html(d.when) << "</td><td>" << html(d.what) << "</td><td>"
            << html(d.franquia) << "</td><td>" << html(d.filialId) << "</td><td>"
            << html(d.hostname) << "</td><td>" << html(d.date) << "</td><td>" << html(d.operadorId)
            << "</td><td class=n>" << d.removed << "</td></tr>";
    out << "</table>";

    out << "<h2>&Uacute;ltimas requisi&ccedil;&otilde;es</h2><pre>";
    {
        std::lock_guard lock(m_logMutex);
        // Lines are escaped as well, since they contain the request path and error texts that can
        // quote the body.
        for (const std::string& line : m_recent)
            out << html(line) << '\n';
    }
    out << "</pre></body></html>";
    return out.str();
}

} // namespace tarnvik::demo
