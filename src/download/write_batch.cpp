#include "download/write_batch.h"

#include "db/db_error.h"

#include <QSqlError>

namespace tarnvik::download {

WriteBatch::WriteBatch(QSqlDatabase db, std::function<void()> restarted)
    : m_db(db), m_restarted(std::move(restarted)) {
    begin();
}

WriteBatch::~WriteBatch() {
    if (!m_open)
        return;
    if (!m_db.commit())
        m_db.rollback();
}

void WriteBatch::begin() {
    if (!m_db.transaction())
        throw DbError::from(m_db.lastError());
    m_open = true;
    m_rows = 0;
    m_age.start();
    if (m_restarted)
        m_restarted();
}

void WriteBatch::commit() {
    m_open = false;
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        throw DbError::from(error);
    }
}

void WriteBatch::rowWritten() {
    ++m_rows;
    if (m_rows < kMaxRows && m_age.elapsed() < kMaxMs)
        return;
    commit();
    begin();
}

void WriteBatch::finish() {
    if (m_open)
        commit();
}

void throwWriteStopped() {
    throw DbError("gravação interrompida: o programa está sendo encerrado");
}

void throwRowHeld() {
    throw DbError(QStringLiteral("registro bloqueado por outro usuário por mais de %1 s; "
                                 "nova tentativa no próximo recebimento")
                      .arg(Database::kLockTimeoutSeconds)
                      .toStdString());
}

} // namespace tarnvik::download
