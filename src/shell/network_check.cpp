#include "shell/network_check.h"

#include "host/connectivity.h"
#include "host/host_facts.h"

namespace tarnvik {

namespace {

// The hourglass for the length of a blocking call, taken away on every path.
class BusyCursor {
  public:
    explicit BusyCursor(const std::function<void(bool)>& set) : m_set(set) { m_set(true); }
    ~BusyCursor() { m_set(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    const std::function<void(bool)>& m_set;
};

} // namespace

void conexao_internet(AgentContext& ctx) {
    ctx.board.setNetwork(host::localIPAddress(), host::ipAddressType());

    BusyCursor busy(ctx.setBusyCursor);
    // A log that cannot be written leaves here, before the flag changes.
    const bool reachable =
        host::IsConnectedToInternet(ctx.settings.vHostName, ctx.settings.vBASEUrl, ctx.appDir);
    ctx.vConexaoInternet = reachable;
    ctx.board.setInternet(reachable);
}

} // namespace tarnvik
