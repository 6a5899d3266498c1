#include "download/client_download.h"

#include "data/error_text.h"
#include "download/client_row.h"
#include "download/client_table.h"
#include "download/download_support.h"
#include "download/value_conversions.h"

namespace tarnvik {

namespace {

const QString kRoute = QStringLiteral("delphi/getclientes");

void downloadClients(const Station& station, WebChannel& channel, ProgressBoard& board,
                     const QDate& today, int& count) {
    board.append(QString());

    const JsonValue request = download::requestDocument(
        station.branch, today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:01"));
    board.append(QStringLiteral("Preparando cabeçalho da requisição"));
    board.append(QString());

    const JsonValue answer =
        download::exchange(channel, station.settings.vBASEUrl, board, kRoute, request,
                           QStringLiteral("Recebendo dados de Clientes do Servidor..."));

    // "qtde" is shown as the server wrote it; the count comes from the list.
    const QString qtde = download::requiredMember(answer, QStringLiteral("qtde")).valueText();
    board.append(qtde + QStringLiteral(" Clientes Recebidos"));

    if (!download::requiredMember(answer, QStringLiteral("retorno")).isTrueLiteral())
        return;
    const JsonValue& dados = download::arrayMember(answer, QStringLiteral("dados"));
    const std::size_t n = dados.size();
    count = static_cast<int>(n);

    // Clients are stored back to back: unlike products, no events run between them.
    download::ClientTable table(station.database.handle());
    for (std::size_t i = 0; i < n; ++i)
        table.store(download::readClient(dados.at(i), i));
}

} // namespace

int receiveClients(const Station& station, WebChannel& channel, ScreenPorts& screen,
                   const Clock& clock) {
    ProgressBoard& board = screen.board;
    board.clearLog();
    board.append(QStringLiteral("Preparando Componente para Atualizar Dados Clientes..."));
    int count = 0;
    try {
        downloadClients(station, channel, board, clock.today(), count);
    } catch (...) {
        download::logDownloadFailure(board, errorText(std::current_exception()));
    }
    return count;
}

} // namespace tarnvik
