/*
 * Compares a descriptor with $JOURNAL_STREAM afresh on each call, and builds the whole text before
 * writing and flushing it once.
 */
#include "app/journal_output.h"

#include <QByteArray>
#include <QList>
#include <sys/stat.h>

namespace tarnvik {

bool isJournalStream(int fd) {
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = named.indexOf(':');
    // An unset variable gives -1 here and an empty device part gives 0.
    if (colon <= 0)
        return false;
    bool deviceOk = false, inodeOk = false;
    const qulonglong device = named.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = named.mid(colon + 1).toULongLong(&inodeOk);
    // A stream redirected elsewhere fails this match although the variable is still inherited.
    struct stat st {};
    return deviceOk && inodeOk && ::fstat(fd, &st) == 0 && qulonglong(st.st_dev) == device &&
           qulonglong(st.st_ino) == inode;
}

void printLine(std::FILE* stream, Priority priority, const QString& text) {
    const QByteArray prefix = isJournalStream(::fileno(stream))
                                  ? "<" + QByteArray::number(int(priority)) + ">"
                                  : QByteArray();
    QByteArray out;
    // As Error, "a\nb" goes out as "<3>a\n<3>b\n".
    for (const QByteArray& line : text.toLocal8Bit().split('\n'))
        out += prefix + line + '\n';
    std::fputs(out.constData(), stream);
    std::fflush(stream);
}

} // namespace tarnvik
