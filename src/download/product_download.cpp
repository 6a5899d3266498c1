#include "download/product_download.h"

#include "data/error_text.h"
#include "download/download_support.h"
#include "download/price_list.h"
#include "download/product_row.h"
#include "download/product_table.h"
#include "download/value_conversions.h"

namespace tarnvik {

namespace {

const QString kRoute = QStringLiteral("delphi/getprodutospdvquelmaris");

void downloadProducts(AgentContext& ctx, const QDate& today) {
    ProgressBoard& board = ctx.board;

    if (!ctx.branch.isLoaded())
        ctx.branch.refresh(ctx.database.handle());
    board.setBranchCaption(ctx.branch.franquia());

    const JsonValue request =
        download::requestDocument(ctx.branch, today.toString(QStringLiteral("yyyy-MM-dd")));
    board.append(QStringLiteral("Preparando cabeçalho da requisição"));
    board.append(QString());
    board.append(request.toJsonText());

    const JsonValue answer =
        download::exchange(ctx, kRoute, request, QStringLiteral("Recebendo dados do Servidor..."));

    if (download::requiredMember(answer, QStringLiteral("retorno")).isTrueLiteral()) {
        const JsonValue& produtos = download::arrayMember(answer, QStringLiteral("produtos"));
        const std::size_t n = produtos.size();
        board.append(QString::number(n) + QStringLiteral(" Produtos Recebidos"));
        ctx.qtdeProdutos = static_cast<int>(n);

        download::ProductTable table(ctx.database.handle());
        for (std::size_t i = 0; i < n; ++i) {
            table.store(download::readProduct(produtos.at(i), i));
            // Lets the window, the upload pass and clicks run between products.
            ctx.processEvents();
        }
        atualizaTerminalPrecos(ctx);
    }

    board.setStatus(QStringLiteral("PDV sincronizado com sucesso!"));
}

} // namespace

void ReceberProdutos(AgentContext& ctx) {
    ctx.board.append(QStringLiteral("Preparando Componente para Atualizar Dados Operador..."));
    const QDate today = ctx.today();
    try {
        downloadProducts(ctx, today);
        return;
    } catch (...) {
        download::logDownloadFailure(ctx.board, errorText(std::current_exception()));
    }
    ctx.board.setStatus(QStringLiteral("erro ao Sincronizar PDV!"));
    ctx.board.setStatusRed();
}

} // namespace tarnvik
