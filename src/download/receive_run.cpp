#include "download/receive_run.h"
#include "data/error_text.h"

#include "shell/silent_abort.h"
#include "data/db_error.h"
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

void stampBranch(AgentContext& ctx) {
    QSqlQuery q(ctx.database.handle());
    prepareOrThrow(q, kStampBranch);
    q.bindValue(0, ctx.today());
    const QVariant id = ctx.branch.value(QStringLiteral("ID"));
    q.bindValue(1, id.isNull() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(id.toInt()));
    execOrThrow(q);
    if (q.numRowsAffected() < 1)
        throw DbError("a filial não foi encontrada na tabela filial");
}

void appendSummary(AgentContext& ctx) {
    ProgressBoard& board = ctx.board;
    board.append(QStringLiteral("-------------------------------------"));

    board.append(QString());
    if (ctx.qtdeClientes > 0) {
        board.append(QStringLiteral(">> Clientes Recebidos..."));
        board.append(QString::number(ctx.qtdeClientes) +
                     QStringLiteral(" Clientes Recebidos e Atualizados"));
    } else {
        board.append(QStringLiteral(">> Nenhum registro de Clientes Encontrados..."));
    }

    board.append(QString());
    if (ctx.qtdeProdutos > 0) {
        board.append(QStringLiteral(">> Produtos Recebidos..."));
        board.append(QString::number(ctx.qtdeProdutos) +
                     QStringLiteral(" Produtos Recebidos e Atualizados"));
        atualizaTerminalPrecos(ctx);
    } else {
        board.append(QStringLiteral(">> Nenhum registro de Produtos Encontrados..."));
    }
}

} // namespace

void btnSincronizarClick(AgentContext& ctx) {
    // The product download lets clicks and timer ticks run between products;
    // one of them arriving here during a run must not start a second one.
    RunGuard guard(ctx.receiveRunFlag);
    if (!guard.acquired())
        return;

    const TerminalSettings& s = ctx.settings;
    if (s.vBASEUrl.isEmpty() || s.vFranquia.isEmpty())
        throw SilentAbort();
    if (s.vTERMINAL == QLatin1String("0")) {
        ctx.dialogs.warning(kCaption,
                            QStringLiteral("este terminal não está habilitado a fazer este tipo "
                                           "de procedimento,você pode fazer o reenvio pelo "
                                           "servidor"));
        throw SilentAbort();
    }
    if (ctx.branch.recebe() != 1) {
        ctx.dialogs.information(kCaption,
                                QStringLiteral("Esta Filial não está habilitada para acesso Web"));
        throw SilentAbort();
    }

    ctx.board.clearLog();
    ctx.scheduler.Sincronizando_em(false);
    ctx.qtdeClientes = 0;
    ctx.qtdeProdutos = 0;

    ReceberClientes(ctx);
    ReceberProdutos(ctx);

    appendSummary(ctx);

    try {
        stampBranch(ctx);
    } catch (const std::exception& e) {
        ctx.board.replaceLog(QStringLiteral("Erro ao salvar sincronização: ") + errorText(e));
    }

    ctx.branch.refresh(ctx.database.handle());
    ctx.scheduler.Sincronizando_em(true);
}

} // namespace tarnvik
