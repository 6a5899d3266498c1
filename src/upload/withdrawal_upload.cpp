#include "upload/withdrawal_upload.h"
#include "data/cp1252.h"
#include "data/regional_format.h"
#include "data/whole_number.h"
#include "db/db_error.h"
#include "db/prepared_statement.h"
#include "db/schema.h"
#include "upload/record_fields.h"
#include "upload/upload_timeout.h"
#include "web/json_value.h"
#include "web/routes.h"
#include <QSet>
#include <QSqlRecord>
#include <QTime>
#include <optional>
#include <stdexcept>

namespace tarnvik {

using namespace upload;

namespace {

QString notAnInteger(const QString& text) {
    return QStringLiteral("'%1' não é um valor inteiro válido").arg(text);
}

// Year first, whatever the host's short date format: the service reads
// yyyy-mm-dd (a NULL date is day zero, 1899-12-30).
QString serviceDate(const QVariant& value) {
    const QDate d = value.isNull() ? sql::kZeroDate : value.toDate();
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString longTime(const QVariant& value) {
    const QTime t = value.isNull() ? QTime(0, 0) : value.toTime();
    return RegionalFormat::current().formatTime(t);
}

JsonValue withdrawalObject(const QSqlRecord& row, const BranchRecord& branch) {
    auto str = [](const QString& s) { return JsonValue::string(s); };
    JsonValue o = JsonValue::object();
    o.add("franquia", str(cp1252::roundTrip(branch.franquia())));
    o.add("filial_id", str(QString::number(branch.id())));
    o.add("id", str(asInteger(field(row, "ID"))));
    o.add("data", str(serviceDate(field(row, "DATA"))));
    o.add("horario", str(longTime(field(row, "HORA"))));
    o.add("supervisorid", str(asInteger(field(row, "SUPERVISORID"))));
    o.add("operadorid", str(asInteger(field(row, "OPERADORID"))));
    o.add("valor",
          str(RegionalFormat::current().formatFixed(asFloat(field(row, "VALOR")), 2, true, 12)));
    o.add("vtipo", str(QStringLiteral("inserir")));
    o.add("hostname", str(cp1252::roundTrip(asText(field(row, "HOSTNAME")))));
    return o;
}

} // namespace

int strictTimeout(const QString& vTimeOut) {
    const std::optional<int> n = parseTrimmedInt32(vTimeOut);
    if (!n)
        throw FailureError(notAnInteger(vTimeOut).toStdString(), FailureKind::Settings);
    return *n;
}

void uploadPendingWithdrawals(const Station& station, WebChannel& channel, ScreenPorts& screen,
                              RunFlag& running, const Clock& clock) {
    // Two withdrawal uploads never run at once (see run_guard.h).
    RunGuard guard(running);
    if (!guard.acquired())
        return;

    // The rows are read and the cursor closed (its transaction committed)
    // before the request goes out.
    QList<QSqlRecord> rows;
    {
        const DatabaseStep step = station.database.step();
        QSqlQuery pending(station.database.handle());
        pending.setForwardOnly(true);
        execOrThrow(pending, sql::kPendingWithdrawals);
        while (pending.next())
            rows.append(pending.record());
        if (pending.lastError().isValid())
            throw DbError::from(pending.lastError());
    }
    if (rows.isEmpty())
        return;

    screen.board.clearLog();
    screen.board.append(QStringLiteral("Preparando Componente para Enviar Dados Sangria ..."));

    JsonValue document = JsonValue::array();
    QSet<int> carried;
    for (const QSqlRecord& row : rows) {
        document.append(withdrawalObject(row, station.branch));
        carried.insert(row.value(QStringLiteral("ID")).toInt());
    }

    screen.board.append(QStringLiteral("Criando arquivo JSON com os dados da sangria ..."));

    const QString url = station.settings.vBASEUrl + route::kWithdrawals;
    // Converted strictly: a setting that is not a whole number ends the run
    // before anything is sent. What the call then runs with is the setting
    // held between the upload channel's floor and ceiling.
    strictTimeout(station.settings.vTimeOut);

    const QByteArray body = document.serialize();
    const QString bodyText = QString::fromLatin1(body);
    screen.board.append(bodyText);

    // 500 and above, and every transport failure, throw here: nothing marked.
    // Below 500 the status is not examined: what the body acknowledges is
    // applied, whatever the status (a service that acknowledges under 202 or
    // 404 would otherwise be sent the same withdrawals at every pass), and
    // only for the withdrawals this request carried.
    applyUploadTimeout(channel, station.settings);
    const HttpAnswer answer = channel.post(url, body);
    // A body that is no acknowledgement says which status came with it.
    const QString statusNote = answer.status == 200 || answer.status == 201
                                   ? QString()
                                   : QStringLiteral(" (HTTP %1 em %2)").arg(answer.status).arg(url);

    screen.board.append(QStringLiteral("JSON Sangrias Enviado ..."));
    screen.board.append(QString());
    screen.board.append(bodyText);

    const std::optional<JsonValue> parsed = JsonValue::parse(answer.body);
    if (!parsed || !parsed->isObject())
        throw JsonError((QStringLiteral("A resposta do servidor não é um objeto JSON") + statusNote)
                            .toStdString());
    const JsonValue& recebidas = parsed->member(QStringLiteral("sangrias_recebidas"));

    screen.board.append(QStringLiteral("Recebendo resposta do Servidor ..."));
    screen.board.append(QString());
    screen.board.append(QString::fromLatin1(recebidas.serialize()));

    if (!recebidas.isArray())
        throw JsonError(
            (QStringLiteral("\"sangrias_recebidas\" da resposta do servidor não é uma lista") +
             statusNote)
                .toStdString());

    for (const JsonValue& element : recebidas.elements()) {
        if (!element.isObject())
            throw JsonError("Elemento de \"sangrias_recebidas\" não é um objeto JSON");
        const QString idText = element.member(QStringLiteral("id")).valueText();
        const std::optional<int> id = parseTrimmedInt32(idText);
        if (!id)
            throw JsonError(notAnInteger(idText).toStdString());
        if (!carried.contains(*id)) {
            screen.board.append(QStringLiteral("Sangria %1 da resposta não foi enviada nesta "
                                               "requisição: ignorada")
                                    .arg(*id));
            continue;
        }
        // Committed at once, so a run that fails at a later element keeps
        // this one; a row the POS holds locked fails after a few seconds.
        station.database.execShortWrite(sql::kAcknowledgeWithdrawal, {*id});
    }

    screen.board.replaceLog(QStringLiteral("Sangrias Sincronizadas em: ") +
                            RegionalFormat::current().formatDateTime(clock.now()));
}

} // namespace tarnvik
