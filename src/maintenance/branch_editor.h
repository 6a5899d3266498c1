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

    explicit BranchEditor(QSqlDatabase store);

    // Reads the Branch record's row; with an empty table there is no row.
    // Drops anything pending. Throws DbError.
    void open();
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
    struct FirstRow {
        QString key;
        QVariant id, razaoSocial, cnpj;
    };
    FirstRow readFirstRow() const;
    int countRows() const;
    bool confirmSeveralBranches(UserDialogs& dialogs, int rowsAfter) const;
    void setValue(const QString& column, const QVariant& value);
    QString insertRow(NativeWriteTransaction& write); // returns the new row's key
    void updateRow(NativeWriteTransaction& write);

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
