#include "maintenance/branch_editor.h"

#include "db/db_error.h"
#include "db/native_write.h"
#include <QSqlQuery>

namespace tarnvik::maintenance {

namespace {

// RDB$DB_KEY is eight raw bytes, which the driver would decode as text in the
// connection's character set; read byte by byte, it comes back intact and is
// written into the statements as a binary literal x'...'.
QString keyColumns(const QString& alias = QString()) {
    const QString column =
        alias.isEmpty() ? QStringLiteral("rdb$db_key") : alias + QStringLiteral(".rdb$db_key");
    QStringList bytes;
    // The eight numbers take result positions 0 to 7, so a query that selects these first finds
    // its own columns from position 8 on.
    for (int i = 1; i <= 8; ++i)
        bytes << QStringLiteral("ascii_val(substring(%1 from %2 for 1))").arg(column).arg(i);
    return bytes.join(QStringLiteral(", "));
}

// The key from the first eight values of a row read (QSqlQuery) or returned
// by a write (QVariantList).
template <class Row> QString keyFrom(const Row& row) {
    QString hex;
    // Two digits per byte with a leading zero keep the literal at 16 digits: 10 gives "0a", 255
    // gives "ff". The mask keeps a negative value to two digits as well, -1 giving "ff".
    for (int i = 0; i < 8; ++i)
        hex += QStringLiteral("%1").arg(row.value(i).toInt() & 0xff, 2, 16, QLatin1Char('0'));
    return hex;
}

// The key becomes part of the statement text instead of a bound value. keyFrom() makes it of hex
// digits alone, so it needs no escaping.
QString keyCondition(const QString& key) {
    return QStringLiteral("rdb$db_key = x'%1'").arg(key);
}

QVariant storedValue(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// NULL and an empty text look the same after this, so code that must tell them apart has to test
// isNull() as well.
QString textOf(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

// open() reads the columns by their place in this list, and the names must be upper case because
// callers' names are upper-cased before they are looked up. ID is not among them, so setValue()
// refuses it.
const QStringList& BranchEditor::formColumns() {
    static const QStringList columns{
        QStringLiteral("CNPJ"),       QStringLiteral("IE"),       QStringLiteral("RAZAO_SOCIAL"),
        QStringLiteral("FANTASIA"),   QStringLiteral("FRANQUIA"), QStringLiteral("CEP"),
        QStringLiteral("UF"),         QStringLiteral("IBGE"),     QStringLiteral("XMUNICIPIO"),
        QStringLiteral("LOGRADOURO"), QStringLiteral("BAIRRO")};
    return columns;
}

BranchEditor::BranchEditor(QSqlDatabase store) : m_db(std::move(store)) {}

void BranchEditor::open() {
    opened(readRow(m_db));
}

BranchEditor::Row BranchEditor::readRow(const QSqlDatabase& db) {
    Row row;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    execOrThrow(q, QStringLiteral("select %1, %2 from filial")
                       .arg(keyColumns(), formColumns().join(QStringLiteral(", "))));
    if (q.next()) {
        row.key = keyFrom(q);
        for (qsizetype i = 0; i < formColumns().size(); ++i)
            row.values.insert(formColumns().at(i), q.value(int(8 + i)));
    }
    return row; // the read transaction ends with the query
}

void BranchEditor::opened(const Row& row) {
    m_key = m_storedKey = row.key;
    m_values = m_stored = row.values;
    m_state = State::Browse;
    m_modified = false;
    m_open = true;
}

// A column that is not in the map gives an invalid QVariant, which reads as NULL.
QVariant BranchEditor::value(const QString& column) const {
    return m_values.value(column.toUpper());
}

QString BranchEditor::text(const QString& column) const {
    return textOf(value(column));
}

void BranchEditor::setText(const QString& column, const QString& text) {
    setValue(column, storedValue(text));
}

// The one way in for changes, from setText() and fill() alike. The column is checked before the
// state moves, so a refused name leaves Browse as it was.
void BranchEditor::setValue(const QString& column, const QVariant& value) {
    if (!formColumns().contains(column.toUpper()))
        throw BranchEditError("coluna fora do cadastro da filial: " + column.toStdString());
    if (m_state == State::Browse) {
        if (m_key.isEmpty()) {
            m_state = State::Insert;
            m_values.clear();
        } else {
            m_state = State::Edit;
        }
    }
    m_values.insert(column.toUpper(), value);
    // Set even when the new value equals the old one; updateRow() does the comparing and may then
    // find nothing to write.
    m_modified = true;
}

// store() can also throw here; the pending row then stays and no new one is started.
bool BranchEditor::append(UserDialogs& dialogs) {
    if (m_state != State::Browse) {
        if (m_modified) {
            if (!store(dialogs))
                return false;
        } else {
            cancel();
        }
    }
    // m_stored and m_storedKey are left alone, so cancel() can still bring back the last stored
    // row.
    m_state = State::Insert;
    m_key.clear();
    m_values.clear();
    m_modified = false;
    return true;
}

// Works on whatever row is current: in Browse with a row present it would turn that row into an
// edit, so a new branch needs append() first. IE, FRANQUIA and IBGE are not touched.
void BranchEditor::fill(const CompanyData& company, const QString& typedCnpj) {
    // What the service answered goes in as it stands, an empty text
    // included: only the columns nobody filled stay NULL.
    const auto put = [this](const char* column, const QString& text) {
        // A null QString would be bound as NULL: an empty one is written.
        setValue(QString::fromLatin1(column), QVariant(text.isNull() ? QString(0, QChar()) : text));
    };
    put("CNPJ", typedCnpj);
    put("RAZAO_SOCIAL", company.razaoSocial);
    put("FANTASIA", company.fantasia);
    put("LOGRADOURO", streetLine(company));
    put("BAIRRO", company.bairro);
    put("XMUNICIPIO", company.cidade);
    put("UF", company.uf);
    put("CEP", company.cep);
}

void BranchEditor::cancel() {
    m_values = m_stored;
    m_key = m_storedKey;
    m_state = State::Browse;
    m_modified = false;
}

namespace {

QString insertRow(NativeWriteTransaction& write, const BranchEditor::Pending& p) {
    QStringList columns;
    QVariantList values;
    for (const QString& column : BranchEditor::formColumns()) {
        const QVariant v = p.values.value(column);
        if (!v.isNull()) {
            columns << column;
            values << v;
        }
    }
    const QString returning = QStringLiteral(" returning ") + keyColumns();
    QVariantList returned;
    if (columns.isEmpty()) {
        returned =
            write.execReturning(QStringLiteral("insert into filial default values") + returning);
    } else {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        returned = write.execReturning(
            QStringLiteral("insert into filial (%1) values (%2)")
                    .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))) +
                returning,
            values);
    }
    if (returned.size() != 8)
        throw DbError("o banco de dados não devolveu a posição da filial gravada");
    return keyFrom(returned);
}

void updateRow(NativeWriteTransaction& write, const BranchEditor::Pending& p) {
    QStringList sets, checks;
    QVariantList newValues, oldValues;
    for (const QString& column : BranchEditor::formColumns()) {
        const QVariant now = p.values.value(column);
        const QVariant before = p.stored.value(column);
        if (now.isNull() == before.isNull() && textOf(now) == textOf(before))
            continue;
        sets << column + QStringLiteral(" = ?");
        checks << column + QStringLiteral(" is not distinct from ?");
        newValues << now;
        oldValues << before;
    }
    if (sets.isEmpty())
        return;
    const int changed = write.exec(QStringLiteral("update filial set %1 where %2 and %3")
                                       .arg(sets.join(QStringLiteral(", ")), keyCondition(p.key),
                                            checks.join(QStringLiteral(" and "))),
                                   newValues + oldValues);
    if (changed != 1)
        throw BranchEditError("A filial foi alterada ou apagada por outra conexão desde que foi "
                              "lida; feche o cadastro e abra-o de novo.");
}

} // namespace

BranchEditor::StoreCheck BranchEditor::checkStore(const QSqlDatabase& db, const Pending& pending) {
    if (pending.state == State::Browse)
        throw BranchEditError("Não há filial em edição ou inclusão para gravar.");
    StoreCheck check;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        execOrThrow(q, QStringLiteral("select count(*) from filial"));
        check.rowsAfter =
            (q.next() ? q.value(0).toInt() : 0) + (pending.state == State::Insert ? 1 : 0);
    }
    if (check.rowsAfter <= 1)
        return check;
    // The same unordered scan as the Branch record's "select * from filial".
    QSqlQuery q(db);
    q.setForwardOnly(true);
    execOrThrow(q,
                QStringLiteral("select %1, ID, RAZAO_SOCIAL, CNPJ from filial").arg(keyColumns()));
    if (q.next()) {
        check.firstKey = keyFrom(q);
        check.firstId = q.value(8);
        check.firstRazaoSocial = q.value(9);
        check.firstCnpj = q.value(10);
    }
    if (pending.state == State::Edit && check.firstKey == pending.key) {
        check.firstRazaoSocial = pending.values.value(QStringLiteral("RAZAO_SOCIAL"));
        check.firstCnpj = pending.values.value(QStringLiteral("CNPJ"));
    }
    return check;
}

bool BranchEditor::confirmStore(UserDialogs& dialogs, const StoreCheck& check) const {
    if (check.rowsAfter <= 1)
        return true;
    const QString id = check.firstId.isNull() ? QStringLiteral("sem ID")
                                              : QStringLiteral("ID ") + check.firstId.toString();
    QString name = textOf(check.firstRazaoSocial);
    if (name.isEmpty())
        name = QStringLiteral("sem razão social");
    const QString cnpj = textOf(check.firstCnpj).isEmpty()
                             ? QString()
                             : QStringLiteral(", CNPJ ") + textOf(check.firstCnpj);
    const QString text =
        QStringLiteral("Com esta gravação a tabela filial ficará com %1 filiais, mas o sistema "
                       "envia e recebe dados por uma só: a primeira que o banco de dados "
                       "devolve, hoje %2 - %3%4.\n\nDeseja gravar assim mesmo?")
            .arg(check.rowsAfter)
            .arg(id, name, cnpj);
    return dialogs.question(QStringLiteral("Atenção"), text, UserDialogs::Answer::No) ==
           UserDialogs::Answer::Yes;
}

QString BranchEditor::writePending(const QSqlDatabase& db, const Pending& pending) {
    if (pending.state == State::Browse)
        throw BranchEditError("Não há filial em edição ou inclusão para gravar.");
    // The write is a short transaction of the Firebird client's own: another
    // attachment (the POS, or the engine stamping the branch after a receive)
    // may hold the row, and the driver's transactions would wait for it
    // without limit. This one gives up after the lock time-out and is rolled
    // back whole.
    try {
        NativeWriteTransaction write(db);
        QString key = pending.key;
        if (pending.state == State::Insert)
            key = insertRow(write, pending);
        else
            updateRow(write, pending);
        write.commit();
        return key;
    } catch (const DbError& e) {
        throw DbError("A filial não foi gravada, nada foi alterado: " + std::string(e.what()),
                      e.connectionLost());
    }
}

void BranchEditor::stored(const Pending& what, const QString& key) {
    m_key = m_storedKey = key;
    m_values = m_stored = what.values;
    m_state = State::Browse;
    m_modified = false;
}

bool BranchEditor::store(UserDialogs& dialogs) {
    const Pending what = pending();
    if (!confirmStore(dialogs, checkStore(m_db, what)))
        return false;
    stored(what, writePending(m_db, what));
    return true;
}

} // namespace tarnvik::maintenance
