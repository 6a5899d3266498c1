/*
 * Keeps a transaction open from construction to finish(), replacing it once a batch is full or
 * old. The caller stores the rows; this code counts and times them. An early exit leaves the last
 * commit to the destructor.
 */
#include "download/write_batch.h"

#include "db/db_error.h"

namespace tarnvik::download {

WriteBatch::WriteBatch(PreparedWrites& writes, const SideAttachment* side)
    : m_writes(writes), m_side(side) {
    begin();
}

WriteBatch::~WriteBatch() {
    // After finish() no transaction is open, so a completed list commits nothing here.
    if (!m_writes.inTransaction())
        return;
    try {
        commit();
    } catch (...) {
        // The transaction is rolled back; the failure that stopped the list
        // is the one reported.
    }
}

void WriteBatch::begin() {
    {
        const DatabaseStep step = m_side ? m_side->step() : DatabaseStep(nullptr, 0);
        m_writes.begin();
    }
    m_rows = 0;
    // Started after the begin, so waiting for that does not use up the batch's 200 ms.
    m_age.start();
}

void WriteBatch::commit() {
    const DatabaseStep step = m_side ? m_side->step() : DatabaseStep(nullptr, 0);
    m_writes.commit();
}

void WriteBatch::rowWritten() {
    ++m_rows;
    // Checked only after a row: row 5000 commits at once, row 10 only if 200 ms have passed.
    if (m_rows < kMaxRows && m_age.elapsed() < kMaxMs)
        return;
    commit();
    begin();
}

void WriteBatch::finish() {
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
