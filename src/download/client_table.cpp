#include "download/client_table.h"

#include "data/db_error.h"

namespace tarnvik::download {

int ClientTable::statementFor(quint32 presentMask) {
    if (const auto it = m_statements.constFind(presentMask); it != m_statements.constEnd())
        return it.value();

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

    const int statement = m_writes.prepare(sql);
    m_statements.insert(presentMask, statement);
    return statement;
}

void ClientTable::store(const ClientRow& c) {
    const int statement = statementFor(c.presentMask);
    // The list keeps its storage from row to row.
    m_values.clear();
    m_values << c.id << c.nome;
    for (const QVariant& v : c.values)
        m_values << v;
    m_writes.run(statement, m_values);
}

} // namespace tarnvik::download
