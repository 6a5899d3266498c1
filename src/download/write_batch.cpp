#include "download/write_batch.h"

#include "db/db_error.h"

namespace tarnvik::download {

WriteBatch::WriteBatch(PreparedWrites& writes) : m_writes(writes) {
    begin();
}

WriteBatch::~WriteBatch() {
    if (!m_writes.inTransaction())
        return;
    try {
        m_writes.commit();
    } catch (...) {
        // The transaction is rolled back; the failure that stopped the list
        // is the one reported.
    }
}

void WriteBatch::begin() {
    m_writes.begin();
    m_rows = 0;
    m_age.start();
}

void WriteBatch::rowWritten() {
    ++m_rows;
    if (m_rows < kMaxRows && m_age.elapsed() < kMaxMs)
        return;
    m_writes.commit();
    begin();
}

void WriteBatch::finish() {
    m_writes.commit();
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
