#include "upload/sales_upload.h"
#include "shell/network_check.h"
#include "data/db_error.h"
#include "data/error_text.h"
#include "data/schema.h"
#include "upload/record_fields.h"
#include "upload/sales_document.h"
#include <QFile>
#include <optional>

namespace tarnvik {

namespace {

const QString kSalesRoute = QStringLiteral("delphi/vendaspdv/");

// The acknowledgement UPDATE, prepared when the first acknowledgement of a
// pass arrives and reused for the rest of it. Each execution is committed on
// its own (auto-commit), so what was marked stays marked whatever happens
// later in the pass.
class AcknowledgementStatement {
  public:
    explicit AcknowledgementStatement(QSqlDatabase db) : m_db(db) {}

    void mark(const QString& numFatWeb, const QString& numFat) {
        if (!m_query) {
            QSqlQuery q(m_db);
            prepareOrThrow(q, sql::kAcknowledgeSale);
            m_query.emplace(std::move(q));
        }
        m_query->bindValue(0, numFatWeb);
        m_query->bindValue(1, numFat);
        execOrThrow(*m_query);
    }

  private:
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_query;
};

// The members of an acknowledgement go to INTEGER columns. The server's text
// is checked here so that a value the column cannot hold fails its element
// with a clear message instead of being turned into some other number (the
// driver would make 0 of it) and marking a sale that was never named.
QString wholeNumberMember(const JsonValue& element, const QString& key) {
    const JsonValue& value = element.member(key);
    const std::optional<int> n = upload::parseWholeNumber(value.valueText());
    if (!n)
        throw JsonError(QStringLiteral("\"%1\" da resposta do servidor não é um número inteiro: %2")
                            .arg(key, QString::fromLatin1(value.serialize()))
                            .toStdString());
    return QString::number(*n);
}

// Trim as the web service's answers need it: blanks and control characters.
QString trimmedAnswer(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

void processAnswer(AgentContext& ctx, const QString& answer, AcknowledgementStatement& ack) {
    const QString text = trimmedAnswer(answer);
    if (text.isEmpty())
        return;
    const std::optional<JsonValue> parsed = JsonValue::parse(text.toUtf8());
    if (!parsed)
        return; // not JSON: ignored, the sale stays pending
    if (!parsed->isObject())
        throw JsonError("A resposta do servidor não é um objeto JSON");
    const JsonValue& recebidas = parsed->member(QStringLiteral("vendas_recebidas"));
    if (!recebidas.isArray())
        throw JsonError("\"vendas_recebidas\" da resposta do servidor não é uma lista");
    if (recebidas.size() == 0)
        return;

    QString lastNumFat;
    for (const JsonValue& element : recebidas.elements()) {
        if (!element.isObject())
            throw JsonError("Elemento de \"vendas_recebidas\" não é um objeto JSON");
        const QString numFatWeb = wholeNumberMember(element, QStringLiteral("num_fat_web"));
        const QString numFat = wholeNumberMember(element, QStringLiteral("num_fat"));
        ack.mark(numFatWeb, numFat);
        lastNumFat = element.member(QStringLiteral("num_fat")).valueText();
    }
    ctx.board.append(QStringLiteral("Venda ") + lastNumFat +
                     QStringLiteral(" Processada com Sucesso"));
}

void writeRequestCopy(const QByteArray& body) {
    QFile f(kRequestCopyFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Não foi possível criar o arquivo \"%1\". %2")
                                     .arg(kRequestCopyFileName, f.errorString())
                                     .toStdString());
    static const QByteArray bom("\xEF\xBB\xBF");
    if (f.write(bom) != bom.size() || f.write(body) != body.size() || !f.flush())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo \"%1\". %2")
                                     .arg(kRequestCopyFileName, f.errorString())
                                     .toStdString());
}

} // namespace

int lenientTimeout(const QString& vTimeOut) {
    return upload::parseWholeNumber(vTimeOut).value_or(30000);
}

QString EnviaJSONParaServidor(AgentContext& ctx, const JsonValue& document) {
    const QByteArray body = document.serialize();
    writeRequestCopy(body); // a failure here propagates: nothing is sent
    try {
        // The setting is handed to the client as its connect and read
        // time-outs, but the request's own 180000 ms are the ones in force
        // during the call, so the converted value changes nothing.
        [[maybe_unused]] const int handedTimeout = lenientTimeout(ctx.settings.vTimeOut);
        const HttpAnswer answer = ctx.channel2.post(ctx.settings.vBASEUrl + kSalesRoute, body);
        if (answer.status == 200 || answer.status == 201)
            return QString::fromUtf8(answer.body);
    } catch (const std::exception&) {
        // No connection, time-out, TLS failure, 500+: a failed send, nothing
        // marked; the caller logs the sale as not sent.
    }
    return {};
}

void ProcessaRespostaServidor(AgentContext& ctx, const QString& answer) {
    AcknowledgementStatement ack(ctx.database.handle());
    processAnswer(ctx, answer, ack);
}

void SincronizaEnviaOTIMIZADO(AgentContext& ctx) {
    QSqlDatabase db = ctx.database.handle();
    QSqlQuery pending = CarregarVendasParaSincronizar(db);
    if (!pending.next()) {
        if (pending.lastError().isValid())
            throw DbError::from(pending.lastError());
        return;
    }

    conexao_internet(ctx);
    if (!ctx.vConexaoInternet) {
        ctx.scheduler.enableUploadTimer();
        return;
    }

    ctx.scheduler.Sincronizando_em(false);
    ctx.board.append(QStringLiteral("Preparando Componente para Enviar Dados..."));

    AcknowledgementStatement ack(db);

    do {
        const QSqlRecord sale = pending.record();
        const int numFatIndex = sale.indexOf(QStringLiteral("NUM_FAT"));
        const QString numFat =
            numFatIndex < 0 ? QString() : upload::asText(sale.value(numFatIndex));

        ctx.board.append(QStringLiteral("Montando JSON das Vendas..."));
        JsonValue document;
        try {
            // The item and card queries are prepared for each sale: the
            // driver keeps a reused SELECT in one snapshot transaction, and
            // items the POS commits after the pass began must not be left
            // out of a sale that is then marked as sent. A failure to
            // prepare is this sale's build failure.
            SaleDetailQueries details(db);
            document = MontarJSONVendas(sale, ctx.branch, details);
        } catch (const std::exception& e) {
            ctx.board.append(QStringLiteral("Erro no registro ") + numFat + QStringLiteral(": ") +
                             errorText(e));
            continue;
        }

        try {
            ctx.board.append(QStringLiteral("Enviando JSON para o servidor..."));
            const QString answer = EnviaJSONParaServidor(ctx, document);
            if (!answer.isEmpty()) {
                ctx.board.append(QStringLiteral("Processando resposta do servidor..."));
                processAnswer(ctx, answer, ack);
            } else {
                ctx.board.append(QStringLiteral("Falha ao enviar venda ") + numFat);
            }
        } catch (const std::exception& e) {
            ctx.board.append(QStringLiteral("Motivo: ") + errorText(e));
        }
    } while (pending.next());
    if (pending.lastError().isValid())
        throw DbError::from(pending.lastError());

    ctx.board.append(QStringLiteral("Sincronização finalizada com sucesso."));
    ctx.board.repaintLog();
}

} // namespace tarnvik
