#pragma once
// What the client and product downloads share: the request document, the
// call on the downloads channel, the answer envelope and the error lines.
#include "db/branch_record.h"
#include "ports/progress_board.h"
#include "web/json_value.h"
#include "web/web_channel.h"

#include <QString>
#include <exception>

namespace tarnvik::download {

// {"franquia": FRANQUIA, "filial_id": "<ID>", "sincronizado_em": <dateText>}
JsonValue requestDocument(const BranchRecord& branch, const QString& dateText);

// The exchange both downloads make, with its Progress log lines: "",
// "Conectando ao Servidor...", the POST of `request` to vBASEUrl + route on
// `channel`, "", `receivingLine`, the answer parsed, "", "Recebidos". Throws
// HttpError, or AnswerError when the body is not a JSON object (an HTML error
// page, an empty body). The answer's member `listKey` is read as a stream of
// elements (JsonList) so that a long list is never held as a tree.
JsonList exchange(WebChannel& channel, const QString& baseUrl, ProgressBoard& board,
                  const QString& route, const JsonValue& request, const QString& receivingLine,
                  const QString& listKey);

// The list member `key` of the answer: must be there and be an array, else
// AnswerError. Its elements are the list's.
void requireList(const JsonList& answer, const QString& key);

// The answer member that must be there. Throws AnswerError naming it.
const JsonValue& requiredMember(const JsonValue& object, const QString& key,
                                const QString& where = QString());

// An array member; anything else fails. Throws AnswerError.
const JsonValue& arrayMember(const JsonValue& answer, const QString& key);

// "", "Erro ao Receber dados do Servidor...", "", "Erro: " + message.
void logDownloadFailure(ProgressBoard& board, const QString& message);

} // namespace tarnvik::download
