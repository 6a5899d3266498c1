/*
 * Runs one product download from request to stored rows: it makes sure the branch is loaded, posts
 * the request, streams the listed products into the table and then rewrites the price list. The
 * inner function lets exceptions out, and receiveProducts turns them into log lines, a red status
 * and the failed flag. Both work on one DownloadResult passed by reference, so counts reached
 * before a failure are still returned.
 */
#include "download/product_download.h"

#include "data/error_text.h"
#include "download/download_support.h"
#include "download/price_list.h"
#include "download/product_row.h"
#include "download/product_table.h"
#include "download/value_conversions.h"
#include "download/write_batch.h"
#include "web/routes.h"

namespace tarnvik {

namespace {

// Names the member that exchange() streams as well as the one requireList() checks, so both look
// at the same list.
const QString kList = QStringLiteral("produtos");

void downloadProducts(Station& station, WebChannel& channel, ScreenPorts& screen,
                      const QDate& today, DownloadResult& result) {
    ProgressBoard& board = screen.board;

    // The request and the caption are taken from the branch record, so it has to be loaded before
    // either is made.
    if (!station.branch.isLoaded()) {
        const DatabaseStep step = station.database.step();
        station.branch.refresh(station.database.handle());
    }
    board.setBranchCaption(station.branch.franquia());

    const JsonValue request =
        download::requestDocument(station.branch, today.toString(QStringLiteral("yyyy-MM-dd")));
    board.append(QStringLiteral("Preparando cabeçalho da requisição"));
    board.append(QString());
    board.append(request.toJsonText());

    bool stored = false;
    {
        const JsonList answer =
            download::exchange(channel, station.settings.vBASEUrl, board, route::kProducts, request,
                               QStringLiteral("Recebendo dados do Servidor..."), kList);

        // The list is checked and stored only when "retorno" is true; otherwise listed stays 0 and
        // the price list is not touched. An answer without "retorno" throws.
        if (download::requiredMember(answer.head(), QStringLiteral("retorno")).isTrueLiteral()) {
            download::requireList(answer, kList);
            const std::size_t n = answer.size();
            board.append(QString::number(n) + QStringLiteral(" Produtos Recebidos"));
            // Set before any row is written, so a failure while storing still reports the number
            // listed.
            result.listed = static_cast<int>(n);

            // Written on a side attachment, in batches (see write_batch.h);
            // a product the table cannot take is said and left out.
            download::storeAway<download::ProductTable>(
                answer, station.database, download::readProduct,
                [&board, &result](const QString& why) {
                    ++result.passedOver;
                    board.append(QStringLiteral("Produto não gravado: ") + why);
                });
            // Reached only when storeAway returns, so an exception from it also skips the price
            // list.
            stored = true;
        }
    }
    // The answer and the table's lookup are gone by now: the price list's
    // own copy of the table never sits beside them.
    if (stored)
        writePriceList(station);

    board.setStatus(QStringLiteral("PDV sincronizado com sucesso!"));
}

} // namespace

DownloadResult receiveProducts(Station& station, WebChannel& channel, ScreenPorts& screen,
                               const Clock& clock) {
    ProgressBoard& board = screen.board;
    board.append(QStringLiteral("Preparando Componente para Atualizar Dados Operador..."));
    const QDate today = clock.today();
    DownloadResult result;
    try {
        downloadProducts(station, channel, screen, today, result);
        return result;
    } catch (...) {
        result.failed = true;
        // The exception can be fetched with current_exception() only while this handler is
        // running.
        download::logDownloadFailure(board, errorText(std::current_exception()));
    }
    board.setStatus(QStringLiteral("erro ao Sincronizar PDV!"));
    board.setStatusRed();
    return result;
}

} // namespace tarnvik
