#include "upload/sales_upload.h"
#include "data/db_error.h"
#include "data/error_text.h"
#include "data/prepared_statement.h"
#include "data/schema.h"
#include "data/text_trim.h"
#include "data/whole_number.h"
#include "shell/network_check.h"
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
    explicit AcknowledgementStatement(QSqlDatabase db) : m_statement(db, sql::kAcknowledgeSale) {}

    void mark(const QString& numFatWeb, const QString& numFat) {
        QSqlQuery& q = m_statement.query();
        q.bindValue(0, numFatWeb);
        q.bindValue(1, numFat);
        execOrThrow(q);
    }

  private:
    PreparedStatement m_statement;
};

// The members of an acknowledgement go to INTEGER columns. The server's text
// is checked here so that a value the column cannot hold fails its element
// with a clear message instead of being turned into some other number (the
// driver would make 0 of it) and marking a sale that was never named.
QString wholeNumberMember(const JsonValue& element, const QString& key) {
    const JsonValue& value = element.member(key);
    const std::optional<int> n = parseTrimmedInt32(value.valueText());
    if (!n)
        throw JsonError(QStringLiteral("\"%1\" da resposta do servidor não é um número inteiro: %2")
                            .arg(key, QString::fromLatin1(value.serialize()))
                            .toStdString());
    return QString::number(*n);
}

void processAnswer(ProgressBoard& board, const QString& answer, AcknowledgementStatement& ack) {
    const QString text = trimBlanksAndControls(answer);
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
    board.append(QStringLiteral("Venda ") + lastNumFat + QStringLiteral(" Processada com Sucesso"));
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
    return parseTrimmedInt32(vTimeOut).value_or(30000);
}

QString postSalesDocument(const Station& station, WebChannel& channel, const JsonValue& document) {
    const QByteArray body = document.serialize();
    writeRequestCopy(body); // a failure here propagates: nothing is sent
    try {
        // The setting is handed to the client as its connect and read
        // time-outs, but the request's own 180000 ms are the ones in force
        // during the call, so the converted value changes nothing.
        [[maybe_unused]] const int handedTimeout = lenientTimeout(station.settings.vTimeOut);
        const HttpAnswer answer = channel.post(station.settings.vBASEUrl + kSalesRoute, body);
        if (answer.status == 200 || answer.status == 201)
            return QString::fromUtf8(answer.body);
    } catch (const std::exception&) {
        // No connection, time-out, TLS failure, 500+: a failed send, nothing
        // marked; the caller logs the sale as not sent.
    }
    return {};
}

void applySalesAnswer(QSqlDatabase db, ProgressBoard& board, const QString& answer) {
    AcknowledgementStatement ack(db);
    processAnswer(board, answer, ack);
}

SalesUploadResult uploadPendingSales(const Station& station, WebChannel& channel,
                                     ScreenPorts& screen, Scheduler& scheduler) {
    SalesUploadResult result;
    ProgressBoard& board = screen.board;
    QSqlDatabase db = station.database.handle();
    QSqlQuery pending = CarregarVendasParaSincronizar(db);
    if (!pending.next()) {
        if (pending.lastError().isValid())
            throw DbError::from(pending.lastError());
        return result;
    }

    result.probed = true;
    result.reachable = checkInternet(station, screen);
    if (!result.reachable) {
        scheduler.enableUploadTimer();
        return result;
    }

    scheduler.Sincronizando_em(false);
    board.append(QStringLiteral("Preparando Componente para Enviar Dados..."));

    AcknowledgementStatement ack(db);

    do {
        const QSqlRecord sale = pending.record();
        const int numFatIndex = sale.indexOf(QStringLiteral("NUM_FAT"));
        const QString numFat =
            numFatIndex < 0 ? QString() : upload::asText(sale.value(numFatIndex));

        board.append(QStringLiteral("Montando JSON das Vendas..."));
        JsonValue document;
        try {
            // The item and card queries are prepared for each sale: the
            // driver keeps a reused SELECT in one snapshot transaction, and
            // items the POS commits after the pass began must not be left
            // out of a sale that is then marked as sent. A failure to
            // prepare is this sale's build failure.
            SaleDetailQueries details(db);
            document = MontarJSONVendas(sale, station.branch, details);
        } catch (const std::exception& e) {
            board.append(QStringLiteral("Erro no registro ") + numFat + QStringLiteral(": ") +
                         errorText(e));
            ++result.failed;
            continue;
        }

        try {
            board.append(QStringLiteral("Enviando JSON para o servidor..."));
            const QString answer = postSalesDocument(station, channel, document);
            if (!answer.isEmpty()) {
                board.append(QStringLiteral("Processando resposta do servidor..."));
                processAnswer(board, answer, ack);
                ++result.sent;
            } else {
                board.append(QStringLiteral("Falha ao enviar venda ") + numFat);
                ++result.failed;
            }
        } catch (const std::exception& e) {
            board.append(QStringLiteral("Motivo: ") + errorText(e));
            ++result.failed;
        }
    } while (pending.next());
    if (pending.lastError().isValid())
        throw DbError::from(pending.lastError());

    board.append(QStringLiteral("Sincronização finalizada com sucesso."));
    board.repaintLog();
    return result;
}

} // namespace tarnvik
