#include "agent/receive_run.h"
#include "agent/connection_keeper.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "download/client_download.h"
#include "download/price_list.h"
#include "download/product_download.h"

#include <QSqlQuery>
#include <QVariant>

namespace tarnvik {

namespace {

const QString kCaption = QStringLiteral("Atenção");

// filial has no key. The Branch record is the first row the table returns,
// so the stamp goes to exactly one row: the first one that carries the
// record's ID (null-safe), found and written in one statement.
const QString kStampBranch =
    QStringLiteral("update filial set SINCRONIZADO_EM = ? where rdb$db_key = "
                   "(select first 1 f.rdb$db_key from filial f where f.ID is not distinct from ?)");

// A row someone holds locked fails the stamp within seconds.
void stampBranch(const Station& station, const QDate& today) {
    const QVariant id = station.branch.value(QStringLiteral("ID"));
    // A null ID is bound as a typed null integer, so "is not distinct from" can still match a row
    // whose ID is null; a plain "=" would match nothing.
    const int stamped = station.database.execShortWrite(
        kStampBranch,
        {today, id.isNull() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(id.toInt())});
    if (stamped < 1)
        throw DbError("a filial não foi encontrada na tabela filial");
}

void appendSummary(const Station& station, ScreenPorts& screen, int clients,
                   const DownloadResult& products) {
    ProgressBoard& board = screen.board;
    board.append(QStringLiteral("-------------------------------------"));

    board.append(QString());
    if (clients > 0) {
        board.append(QStringLiteral(">> Clientes Recebidos..."));
        board.append(QString::number(clients) +
                     QStringLiteral(" Clientes Recebidos e Atualizados"));
    } else {
        board.append(QStringLiteral(">> Nenhum registro de Clientes Encontrados..."));
    }

    board.append(QString());
    if (products.listed > 0) {
        board.append(QStringLiteral(">> Produtos Recebidos..."));
        board.append(QString::number(products.listed) +
                     QStringLiteral(" Produtos Recebidos e Atualizados"));
        if (products.passedOver > 0)
            board.append(QString::number(products.passedOver) +
                         QStringLiteral(" Produtos não gravados (ID de outro produto)"));
        // Said at every run that meets it: the price checkers keep an old
        // list until someone clears the name.
        const QString priceListFailure = writePriceList(station);
        if (!priceListFailure.isEmpty()) {
            board.append(priceListFailure);
            board.setError(priceListFailure);
        }
    } else {
        board.append(QStringLiteral(">> Nenhum registro de Produtos Encontrados..."));
    }
}

// The board says a run is under way for as long as this lives.
class ReceivingShown {
  public:
    explicit ReceivingShown(ProgressBoard& board) : m_board(board) { m_board.setReceiving(true); }
    ~ReceivingShown() { m_board.setReceiving(false); }
    ReceivingShown(const ReceivingShown&) = delete;
    ReceivingShown& operator=(const ReceivingShown&) = delete;

  private:
    ProgressBoard& m_board;
};

} // namespace

ReceiveRunResult runReceive(AgentContext& ctx, ReceiveStart start) {
    // Two receive runs never overlap (see run_guard.h).
    RunGuard guard(ctx.receiveRunFlag);
    if (!guard.acquired())
        return {};

    Station& station = ctx.station;
    ScreenPorts& screen = ctx.screen;
    const TerminalSettings& s = station.settings;
    if (s.vBASEUrl.isEmpty() || s.vFranquia.isEmpty())
        return {}; // without a word: nothing to ask for
    if (s.role() == TerminalRole::Client) {
        screen.dialogs.warning(kCaption, kClientTerminalRefusal);
        return {};
    }
    if (station.branch.recebe() != 1) {
        screen.dialogs.information(
            kCaption, QStringLiteral("Esta Filial não está habilitada para acesso Web"));
        return {};
    }

    const ReceivingShown receiving(screen.board);
    screen.board.clearLog();
    // The countdown's own run leaves "Recebendo Dados" on the label while it
    // downloads, so an automatic download does not look like a stopped
    // scheduler; the pause follows the downloads.
    if (start == ReceiveStart::Countdown)
        ctx.scheduler.disableCountdownTimer();
    else
        ctx.scheduler.setCountdownArmed(false);

    ReceiveRunResult result;
    result.outcome = Outcome::Done;
    const DownloadResult clients = receiveClients(station, ctx.web.downloads, screen, ctx.clock);
    const DownloadResult products = receiveProducts(station, ctx.web.downloads, screen, ctx.clock);
    result.downloadFailed = clients.failed || products.failed;
    if (start == ReceiveStart::Countdown)
        ctx.scheduler.setCountdownArmed(false);

    appendSummary(station, screen, clients.listed, products);

    try {
        stampBranch(station, ctx.clock.today());
    } catch (const std::exception& e) {
        result.stampFailed = true;
        screen.board.replaceLog(QStringLiteral("Erro ao salvar sincronização: ") + errorText(e));
    }

    try {
        const DatabaseStep step = station.database.step();
        station.branch.refresh(station.database.handle());
    } catch (const DbError& e) {
        // A link that stopped answering during the run (the watchdog closed
        // the attachment): the connection is opened again like any lost one,
        // and the countdown goes on meanwhile.
        if (!e.connectionLost())
            throw;
        reportDatabaseLost(ctx, e.failure());
    }
    ctx.scheduler.setCountdownArmed(true);
    return result;
}

} // namespace tarnvik
