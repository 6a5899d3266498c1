/*
 * Requests the client list from the web server, shows progress on the board and stores the list in
 * the station's database. downloadClients does the steps in order and lets errors escape;
 * receiveClients turns them into a failed result and a log entry.
 */
#include "download/client_download.h"

#include "data/error_text.h"
#include "download/client_row.h"
#include "download/client_table.h"
#include "download/download_support.h"
#include "download/value_conversions.h"
#include "download/write_batch.h"
#include "web/routes.h"

namespace tarnvik {

namespace {

const QString kList = QStringLiteral("dados");

void downloadClients(const Station& station, WebChannel& channel, ScreenPorts& screen,
                     const QDate& today, int& count) {
    ProgressBoard& board = screen.board;
    board.append(QString());

    // The date sent is today at one second past midnight, for example "2024-03-05 00:00:01".
    const JsonValue request = download::requestDocument(
        station.branch, today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:01"));
    board.append(QStringLiteral("Preparando cabeçalho da requisição"));
    board.append(QString());

    const JsonList answer =
        download::exchange(channel, station.settings.vBASEUrl, board, route::kClients, request,
                           QStringLiteral("Recebendo dados de Clientes do Servidor..."), kList);

    // "qtde" is shown as the server wrote it; the count comes from the list.
    const QString qtde =
        download::requiredMember(answer.head(), QStringLiteral("qtde")).valueText();
    board.append(qtde + QStringLiteral(" Clientes Recebidos"));

    // Unless the server answers with a literal true, nothing is stored and the count stays
    // untouched, yet the result is not marked as failed.
    if (!download::requiredMember(answer.head(), QStringLiteral("retorno")).isTrueLiteral())
        return;
    download::requireList(answer, kList);
    const std::size_t n = answer.size();
    // Set before storing, so a failed write still reports how many clients were listed.
    count = static_cast<int>(n);

    // Written on a side attachment, in batches (see write_batch.h).
    download::storeAway<download::ClientTable>(answer, station.database, download::readClient);
}

} // namespace

DownloadResult receiveClients(const Station& station, WebChannel& channel, ScreenPorts& screen,
                              const Clock& clock) {
    ProgressBoard& board = screen.board;
    board.clearLog();
    board.append(QStringLiteral("Preparando Componente para Atualizar Dados Clientes..."));
    DownloadResult result;
    try {
        downloadClients(station, channel, screen, clock.today(), result.listed);
    } catch (...) {
        // Every exception ends here, so the caller learns of a failure from the result alone.
        result.failed = true;
        download::logDownloadFailure(board, errorText(std::current_exception()));
    }
    return result;
}

} // namespace tarnvik
