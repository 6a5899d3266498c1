#include "maintenance/import_source.h"

#include "db/db_error.h"
#include "maintenance/catalogue.h"
#include "maintenance/sql_text.h"
#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace tarnvik::maintenance {

namespace {

const QString kDriver = QStringLiteral("QIBASE");

// Names come back as CHAR(63) padded with blanks; trimmed here so that the
// grid shows the bare names.
const QString kColumnsSql = QStringLiteral(
    "SELECT TRIM(R.RDB$FIELD_NAME) AS NOME, TRIM(T.RDB$TYPE_NAME) AS TIPO FROM RDB$RELATION_FIELDS "
    "R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE JOIN RDB$TYPES T ON "
    "F.RDB$FIELD_TYPE = T.RDB$TYPE WHERE (R.RDB$RELATION_NAME = :TABELA) AND (T.RDB$FIELD_NAME = "
    "'RDB$FIELD_TYPE') ORDER BY R.RDB$FIELD_NAME");

QString freeConnectionName() {
    // The counter is shared by all sources, so two open at once get different names; the loop
    // skips a name that is already registered.
    static QAtomicInt counter;
    QString name;
    do
        name = QStringLiteral("FDConnFIREBIRD-%1").arg(++counter);
    while (QSqlDatabase::contains(name));
    return name;
}

void throwIfFailed(const QSqlQueryModel& model) {
    if (model.lastError().isValid())
        throw DbError::from(model.lastError());
}

} // namespace

const QStringList& ImportSource::versions() {
    static const QStringList list{QStringLiteral("1.0"), QStringLiteral("2.0"),
                                  QStringLiteral("2.5"), QStringLiteral("3.0"),
                                  QStringLiteral("4.0")};
    return list;
}

std::optional<QString> ImportSource::databaseString(const QString& version, const QString& path) {
    if (version == QLatin1String("2.5"))
        return QStringLiteral("localhost/3050:") + path;
    if (version == QLatin1String("3.0") || version == QLatin1String("4.0"))
        return QStringLiteral("localhost/3051:") + path;
    // "1.0" and "2.0" are offered by versions() but end here, and open() turns that into an error.
    return std::nullopt;
}

ImportSource::ImportSource() : m_name(freeConnectionName()) {
    // Without the driver no connection is registered under m_name; open() then finds an invalid
    // handle and reports it.
    if (QSqlDatabase::isDriverAvailable(kDriver))
        QSqlDatabase::addDatabase(kDriver, m_name);
}

ImportSource::~ImportSource() {
    // The models' queries use the connection, so they are released before it is removed.
    clearModels();
    if (QSqlDatabase::contains(m_name)) {
        {
            // This handle must be gone before removeDatabase(), hence the inner block. The false
            // argument keeps database() from opening the connection.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool ImportSource::isOpen() const {
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase ImportSource::handle() const {
    return QSqlDatabase::database(m_name, false);
}

void ImportSource::clearModels() {
    m_rows.clear();
    m_columns.clear();
    m_tables.clear();
    m_followed.clear();
}

void ImportSource::close() {
    clearModels();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
}

void ImportSource::open(const QString& path, const QString& user, const QString& password,
                        const QString& version) {
    close();
    const std::optional<QString> database = databaseString(version, path);
    if (!database) {
        // An empty or unlisted version gets the general request to choose; a listed one without a
        // server, such as "2.0", is named in the second message.
        if (version.trimmed().isEmpty() || !versions().contains(version))
            throw ImportSourceError("Escolha a versão do servidor Firebird: 2.5, 3.0 ou 4.0.");
        throw ImportSourceError(
            QStringLiteral("A versão %1 do Firebird não tem servidor configurado: escolha 2.5, "
                           "3.0 ou 4.0.")
                .arg(version)
                .toStdString());
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isValid())
        throw DbError("Firebird driver not available: the Qt SQL plugin QIBASE (package "
                      "libqt6sql6-ibase) could not be loaded");
    // Host and port are already part of the database name, for example
    // localhost/3050:/dados/loja.fdb for version 2.5.
    db.setHostName(QString());
    db.setDatabaseName(*database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    // The result is kept so that the password is wiped before a failure can throw.
    const bool opened = db.open();
    // The client has what it needed; the connection keeps no copy.
    db.setPassword(QString());
    if (!opened)
        throw DbError::from(db.lastError());

    m_tables.setQuery(kTablesQuery, db);
    throwIfFailed(m_tables);
    // The model fetches in batches; reading to the end makes rowCount() the full number of tables.
    while (m_tables.canFetchMore())
        m_tables.fetchMore();
}

QString ImportSource::tableAt(int row) const {
    return withoutTrailingBlanks(m_tables.record(row).value(0).toString());
}

void ImportSource::follow(const QString& table) {
    m_followed = table;
    QSqlDatabase db = handle();
    QSqlQuery columns(db);
    prepareOrThrow(columns, kColumnsSql);
    // The table name is a plain value in this catalogue query and can be bound; in the select
    // below it is an identifier, which cannot, so it is quoted instead.
    columns.bindValue(QStringLiteral(":TABELA"), table);
    execOrThrow(columns);
    m_columns.setQuery(std::move(columns));
    throwIfFailed(m_columns);
    while (m_columns.canFetchMore())
        m_columns.fetchMore();

    // Not fetched to the end, unlike the columns: a large table is read further only as the view
    // asks for more.
    m_rows.setQuery(QStringLiteral("select * from ") + quotedIdentifier(table), db);
    throwIfFailed(m_rows);
}

} // namespace tarnvik::maintenance
