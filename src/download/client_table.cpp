#include "download/client_table.h"

#include "db/db_error.h"

namespace tarnvik::download {

QSqlQuery& ClientTable::statementFor(quint32 presentMask) {
    auto it = m_statements.find(presentMask);
    if (it != m_statements.end())
        return *it.value();

    // Column names come from the fixed list, never from the answer.
    QStringList columns{QStringLiteral("ID"), QStringLiteral("NOME")};
    const QStringList& optional = clientOptionalColumns();
    for (qsizetype i = 0; i < optional.size(); ++i)
        if (presentMask & (1u << i))
            columns << optional[i];
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql =
        QStringLiteral("update or insert into clientes (%1) values (%2) "
                       "matching (ID)")
            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));

    auto q = std::make_shared<QSqlQuery>(m_db);
    prepareOrThrow(*q, sql);
    return *m_statements.insert(presentMask, q).value();
}

void ClientTable::store(const ClientRow& c) {
    QSqlQuery& q = statementFor(c.presentMask);
    q.bindValue(0, c.id);
    q.bindValue(1, c.nome);
    for (qsizetype i = 0; i < c.values.size(); ++i)
        q.bindValue(int(i + 2), c.values[i]);
    execOrThrow(q);
}

} // namespace tarnvik::download
