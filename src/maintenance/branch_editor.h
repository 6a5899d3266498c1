#pragma once
// The branch registration's hold on table `filial`: the row the form shows
// (first the Branch record, the first row the table returns), a pending new
// row or pending changes, and storing them. The table has no key, so a row is
// found again by its record position (RDB$DB_KEY), and a change is stored
// only while the columns it changes still hold what the form read.
#include "maintenance/cnpj_provider.h"
#include "ports/user_dialogs.h"
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <stdexcept>

namespace tarnvik {
class NativeWriteTransaction;
}

namespace tarnvik::maintenance {

class BranchEditError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BranchEditor {
  public:
    enum class State { Browse, Edit, Insert };

    // The columns the form shows and edits.
    static const QStringList& formColumns();

    // `store` is the connection open(), append() and store() use on the
    // calling thread; a form that keeps the database away from its thread
    // leaves it out and runs the pieces below on a job of its own.
    explicit BranchEditor(QSqlDatabase store = {});

    // Reads the Branch record's row; with an empty table there is no row.
    // Drops anything pending. Throws DbError.
    void open();

    // The same work in pieces, so that what reads and writes the database
    // runs on any thread (on its own connection `db`) and what asks and
    // shows runs on the form's.
    struct Row {
        QString key; // empty: no row
        QVariantMap values;
    };
    // What open() reads. Throws DbError.
    static Row readRow(const QSqlDatabase& db);
    // What open() keeps of it.
    void opened(const Row& row);

    // A copy of what is pending, for a job to store.
    struct Pending {
        State state = State::Browse;
        QString key;
        QVariantMap values, stored;
    };
    Pending pending() const { return {m_state, m_key, m_values, m_stored}; }
    // What store() must know before writing: how many branches the table
    // would hold, and which one the agent goes on using. Throws DbError.
    struct StoreCheck {
        int rowsAfter = 0;
        QString firstKey;
        QVariant firstId, firstRazaoSocial, firstCnpj;
    };
    static StoreCheck checkStore(const QSqlDatabase& db, const Pending& pending);
    // The question store() asks when the table would hold more than one
    // branch: true when it may go on (no question needed, or Yes).
    bool confirmStore(UserDialogs& dialogs, const StoreCheck& check) const;
    // Writes `pending` in a short transaction of its own and returns the
    // key of the row written. Throws BranchEditError with nothing pending,
    // DbError as store() says.
    static QString writePending(const QSqlDatabase& db, const Pending& pending);
    // `what` is stored under `key`: it becomes the current, stored row.
    void stored(const Pending& what, const QString& key);
    bool isOpen() const { return m_open; }

    State state() const { return m_state; }
    bool hasRow() const { return m_state == State::Insert || !m_key.isEmpty(); }
    bool isModified() const { return m_modified; }

    // The current row's column as text (NULL reads as empty).
    QString text(const QString& column) const;
    QVariant value(const QString& column) const;

    // What typing into a bound field does: the current row goes into editing
    // (with an empty table a new row starts). Empty text stores NULL.
    void setText(const QString& column, const QString& text);

    // Starts a new, empty row. A pending row is settled first: one that was
    // changed is stored (see store), an untouched one dropped. False, with
    // nothing started, when storing the pending row was declined.
    bool append(UserDialogs& dialogs);

    // Copies a lookup's result into the new row: CNPJ as typed, then company
    // name, trade name, street and number, district, city, state, postcode.
    void fill(const CompanyData& company, const QString& typedCnpj);

    // Stores the pending row, new or changed. When the table would then hold
    // more than one branch, asks first (No the default), naming the branch
    // the agent goes on using. True when stored; false when declined, the row
    // staying pending. Throws BranchEditError with nothing pending, DbError
    // when the database refuses or a row someone else holds stays held past
    // Database::kLockTimeoutSeconds; the row then stays pending and nothing
    // in the table has changed.
    bool store(UserDialogs& dialogs);

    // Drops the pending row or changes; the last stored row is current again.
    void cancel();

  private:
    void setValue(const QString& column, const QVariant& value);

    QSqlDatabase m_db;
    bool m_open = false;
    State m_state = State::Browse;
    bool m_modified = false;
    QString m_key;        // hex RDB$DB_KEY of the stored current row; empty: none
    QVariantMap m_values; // the current row as shown, pending changes included
    QVariantMap m_stored; // the current row as last read or stored
    QString m_storedKey;  // the key that goes with m_stored
};

} // namespace tarnvik::maintenance
