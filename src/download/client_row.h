#pragma once
// One element of "dados", converted to what the clientes columns take.
#include "web/json_value.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace tarnvik::download {

// The columns set from keys 3 to 18, in their order. A key whose value is
// JSON null leaves its column out of the write, so an update keeps the
// stored value and an insert leaves the column empty.
const QStringList& clientOptionalColumns();

struct ClientRow {
    qint32 id = 0;            // "cliente_id" -> ID
    QString nome;             // "cliente_nome" -> NOME
    quint32 presentMask = 0;  // bit i: clientOptionalColumns()[i] is set
    QVector<QVariant> values; // the values of the set columns, in column order
};

// Throws AnswerError naming the client (0-based `index`) and the key when
// the element is not an object, a key is missing or a value does not convert.
ClientRow readClient(const JsonValue& element, std::size_t index);

} // namespace tarnvik::download
