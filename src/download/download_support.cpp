/*
 * Builds the request, posts it and takes the answer apart for the downloads. exchange checks only
 * that the body is a JSON object; callers then use requiredMember and requireList for the members
 * they need. Failures in the answer are thrown as AnswerError with text fit for the log, which
 * logDownloadFailure writes once the caller has caught it.
 */
#include "download/download_support.h"

#include "download/value_conversions.h"
#include "web/web_channel.h"

#include <utility>

namespace tarnvik::download {

JsonValue requestDocument(const BranchRecord& branch, const QString& dateText) {
    JsonValue doc = JsonValue::object();
    doc.add(QStringLiteral("franquia"), JsonValue::string(branch.franquia()));
    doc.add(QStringLiteral("filial_id"), JsonValue::string(QString::number(branch.id())));
    doc.add(QStringLiteral("sincronizado_em"), JsonValue::string(dateText));
    return doc;
}

namespace {

JsonList parseAnswer(HttpAnswer&& answer, const QString& listKey) {
    // The list keeps the body as its text: the answer is held once.
    const std::optional<JsonList> parsed =
        JsonList::parse(std::exchange(answer.body, QByteArray()), listKey);
    // Used only to label the messages below; the bare number stands in when there is no status
    // line.
    const QString status =
        answer.statusLine.isEmpty() ? QString::number(answer.status) : answer.statusLine;
    if (!parsed)
        throw AnswerError(
            QStringLiteral("a resposta do servidor não é um JSON válido (%1)").arg(status));
    // Separate from the check above, so the log tells a body that does not parse from one that
    // parses to something else. Member lookups on the head rely on it being an object.
    if (!parsed->head().isObject())
        throw AnswerError(
            QStringLiteral("a resposta do servidor não é um objeto JSON (%1)").arg(status));
    return std::move(*parsed);
}

} // namespace

// The log lines are interleaved with the work, so the last one shows how far it got: a failed post
// stops after "Conectando ao Servidor...", an unreadable body after `receivingLine`.
JsonList exchange(WebChannel& channel, const QString& baseUrl, ProgressBoard& board,
                  const QString& route, const JsonValue& request, const QString& receivingLine,
                  const QString& listKey) {
    board.append(QString());
    board.append(QStringLiteral("Conectando ao Servidor..."));
    HttpAnswer reply = channel.post(baseUrl + route, request.serialize());
    board.append(QString());
    board.append(receivingLine);
    JsonList answer = parseAnswer(std::move(reply), listKey);
    board.append(QString());
    board.append(QStringLiteral("Recebidos"));
    return answer;
}

// The reference is to what find returned, so `object` must outlive its use. With `where` given,
// the message points at the element, as in: chave "rg" ausente no cliente 3.
const JsonValue& requiredMember(const JsonValue& object, const QString& key, const QString& where) {
    const JsonValue* v = object.find(key);
    if (!v)
        throw AnswerError(
            where.isEmpty()
                ? QStringLiteral("chave \"%1\" ausente na resposta do servidor").arg(key)
                : QStringLiteral("chave \"%1\" ausente %2").arg(key, where));
    return *v;
}

const JsonValue& arrayMember(const JsonValue& answer, const QString& key) {
    const JsonValue& v = requiredMember(answer, key);
    if (!v.isArray())
        throw AnswerError(
            QStringLiteral("\"%1\" na resposta do servidor não é uma lista").arg(key));
    return v;
}

// Called for its exception alone; the member found is not needed, since the elements are read from
// the JsonList.
void requireList(const JsonList& answer, const QString& key) {
    arrayMember(answer.head(), key);
}

void logDownloadFailure(ProgressBoard& board, const QString& message) {
    board.append(QString());
    board.append(QStringLiteral("Erro ao Receber dados do Servidor..."));
    board.append(QString());
    board.append(QStringLiteral("Erro: ") + message);
}

} // namespace tarnvik::download
