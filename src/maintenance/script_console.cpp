#include "maintenance/script_console.h"
#include "data/db_error.h"
#include "data/error_text.h"
#include "maintenance/script_writer.h"
#include "maintenance/sql_text.h"
#include <QSqlError>
#include <QSqlQuery>

namespace tarnvik::maintenance {

namespace {

const QString kAtencao = QStringLiteral("Atenção");
// Plain boxes carry the program's name as their caption.
const QString kPlainCaption = QStringLiteral("Tarnvik");

QString pendingSalesText(qint64 pending) {
    if (pending == 0)
        return QStringLiteral("Não há vendas aguardando envio ao servidor.");
    if (pending == 1)
        return QStringLiteral("1 venda ainda não foi enviada ao servidor e será perdida.");
    return QStringLiteral("%1 vendas ainda não foram enviadas ao servidor e serão perdidas.")
        .arg(pending);
}

// Runs `work` in a transaction of its own: committed when it returns,
// rolled back when it throws.
template <typename Work> void inTransaction(QSqlDatabase db, Work&& work) {
    if (!db.transaction())
        throw DbError::from(db.lastError());
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const DbError error = DbError::from(db.lastError());
        db.rollback();
        throw error;
    }
}

} // namespace

const QStringList kStoreDataTables{
    QStringLiteral("bandeiracartao"), QStringLiteral("clientes"), QStringLiteral("filial"),
    QStringLiteral("grupos"),         QStringLiteral("operador"), QStringLiteral("produtos"),
    QStringLiteral("vendaprodutos"),  QStringLiteral("vendas"),
};

ScriptPath scriptPath(const QString& text) {
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return ScriptPath::Statement;
    return text.left(space) == QLatin1String("select") ? ScriptPath::Query : ScriptPath::Statement;
}

ScriptConsole::ScriptConsole(Database& database, UploadSwitch& uploads, UserDialogs& dialogs)
    : m_database(database), m_uploads(uploads), m_dialogs(dialogs) {}

QSqlDatabase ScriptConsole::db() {
    // A closed connection is opened again, as opening any query on it would.
    m_database.ensureOpen();
    return m_database.handle();
}

void ScriptConsole::showPlain(const QString& text) {
    m_dialogs.message(UserDialogs::Icon::None, kPlainCaption, text);
}

void ScriptConsole::runScript(const QString& text) {
    if (text.isEmpty())
        return;
    if (scriptPath(text) == ScriptPath::Query) {
        m_qexe.open(text, db());
        return;
    }
    m_qexe.close();
    QString failure;
    try {
        inTransaction(db(), [&] {
            QSqlQuery statement(m_database.handle());
            if (!statement.exec(text))
                throw DbError::from(statement.lastError());
        });
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty()) {
        showPlain(QStringLiteral("Erro: ") + failure);
        return;
    }
    m_dialogs.information(kAtencao, QStringLiteral("Script Executado com Sucesso!"));
}

QStringList ScriptConsole::tables() {
    return tableNames(db());
}

QList<ColumnInfo> ScriptConsole::columns(const QString& table) {
    return tableColumns(db(), table);
}

qint64 ScriptConsole::rowCount(const QString& table) {
    return maintenance::rowCount(db(), table);
}

bool ScriptConsole::emptyTable(const QString& table) {
    const UserDialogs::Answer answer = m_dialogs.question(
        QStringLiteral(
            "Esta ação apagará todos os registros da tabela, os efeitos são irreversível!"),
        QStringLiteral("Deseja Apagar todos os Registros?"), UserDialogs::Answer::No);
    if (answer != UserDialogs::Answer::Yes)
        return false;
    inTransaction(db(), [&] {
        QSqlQuery q(m_database.handle());
        execOrThrow(q, QStringLiteral("delete from ") + quotedIdentifier(table));
    });
    return true;
}

bool ScriptConsole::emptyStoreData() {
    qint64 pending = 0;
    {
        QSqlQuery count(db());
        execOrThrow(count, QStringLiteral("select count(*) from vendas where SINCRONIZA = 0"));
        pending = count.next() ? count.value(0).toLongLong() : 0;
    }
    const UserDialogs::Answer answer = m_dialogs.question(
        kAtencao,
        QStringLiteral("Deseja apagar todos os registros das tabelas %1?\n\n%2")
            .arg(kStoreDataTables.join(QStringLiteral(", ")), pendingSalesText(pending)),
        UserDialogs::Answer::No);
    if (answer != UserDialogs::Answer::Yes)
        return false;
    inTransaction(db(), [&] {
        QSqlQuery q(m_database.handle());
        for (const QString& table : kStoreDataTables)
            execOrThrow(q, QStringLiteral("delete from ") + table);
    });
    m_dialogs.information(kAtencao,
                          QStringLiteral("Sistema zerado, agora você deve sincronizar tabelas"));
    return true;
}

void ScriptConsole::pauseSynchronisation() {
    m_uploads.stopUploads();
    showPlain(QStringLiteral("Servidor Parado"));
}

void ScriptConsole::resumeSynchronisation() {
    m_uploads.startUploads();
    showPlain(QStringLiteral("Servidor Iniciado"));
}

void ScriptConsole::exportTable(const QString& table, const QString& destination) {
    const QString select = QStringLiteral("SELECT * FROM ") + quotedIdentifier(table);
    m_qexe.open(select, db());
    // The grid keeps its own cursor for what is on screen; the script is
    // written from a forward-only read of its own, so the rows written are
    // never all held at once.
    QSqlQuery rows(m_database.handle());
    rows.setForwardOnly(true);
    execOrThrow(rows, select);
    exportaFirebird(rows, destination, exportTarget(table));
    rows.finish();
    showPlain(QStringLiteral("Exportação SQL concluída com sucesso em: ") + destination);
    m_dialogs.information(kAtencao, QStringLiteral("Dados exportados com sucesso!"));
}

} // namespace tarnvik::maintenance
