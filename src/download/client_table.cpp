#include "download/client_table.h"

#include "db/db_error.h"

namespace tarnvik::download {

ClientTable::ClientTable(QSqlDatabase db) : m_writes(db) {
    // Read in a transaction of its own, ended before the first write.
    readEachRow(db, QStringLiteral("select ID from clientes"), [this](const QVariantList& row) {
        if (!row[0].isNull())
            m_known.insert(qint32(row[0].toLongLong()));
    });
}

int ClientTable::statementFor(quint32 presentMask, bool insert) {
    const quint64 key = (quint64(presentMask) << 1) | (insert ? 1 : 0);
    if (const auto it = m_statements.constFind(key); it != m_statements.constEnd())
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
        (insert ? QStringLiteral("insert into clientes (%1) values (%2)")
                : QStringLiteral("update or insert into clientes (%1) values (%2) "
                                 "matching (ID)"))
            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));

    const int statement = m_writes.prepare(sql);
    m_statements.insert(key, statement);
    return statement;
}

void ClientTable::store(const ClientRow& c) {
    // The list keeps its storage from row to row.
    m_values.clear();
    m_values << c.id << c.nome;
    for (const QVariant& v : c.values)
        m_values << v;
    if (!m_known.contains(c.id)) {
        try {
            m_writes.run(statementFor(c.presentMask, true), m_values);
            m_known.insert(c.id);
            return;
        } catch (const HeldRowError&) {
            throw;
        } catch (const DbError&) {
            // Left nothing behind; most likely someone stored the ID since
            // the table was read. The statement that matches decides.
        }
    }
    m_writes.run(statementFor(c.presentMask, false), m_values);
    m_known.insert(c.id);
}

} // namespace tarnvik::download
