#include "download/price_list.h"

#include "data/cp1252.h"
#include "data/regional_format.h"
#include "db/db_error.h"

#include "data/safe_file.h"
#include "db/native_write.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <vector>

namespace tarnvik {

namespace {

// The price checkers of each franchise read their own separator; any other
// franchise gets an empty file.
QChar separatorFor(const QString& franquia) {
    if (franquia == QLatin1String("KOVRA"))
        return QLatin1Char('|');
    if (franquia == QLatin1String("TEMBALIX"))
        return QLatin1Char(';');
    return QChar();
}

// A file its owner marked read-only is left as it is (a rename would replace
// it regardless): the store may have frozen the list. A list another member
// of the group wrote is replaced like one's own, or the prices would stop
// updating for every account but the first to write it.
bool isFrozen(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           !(st.st_mode & S_IWUSR);
}

QString writeListFrom(QSqlDatabase db, const QChar sep, const QString& path) {
    // Read the whole list first: a database failure is the caller's, and it
    // must not cost the price checkers the file they have.
    struct Row {
        QString ean;
        QString description;
        QVariant price;
    };
    std::vector<Row> rows;
    if (!sep.isNull())
        readEachRow(db, QStringLiteral("select ean, descricao, pvenda from produtos"),
                    [&rows](const QVariantList& row) {
                        rows.push_back({row[0].toString(), row[1].toString(), row[2]});
                    });

    const RegionalFormat& regional = RegionalFormat::current();
    QByteArray content;
    for (const Row& row : rows) {
        QString line = row.ean;
        line += sep;
        line += row.description;
        line += sep;
        line += regional.formatFixed(row.price.isNull() ? 0.0 : row.price.toDouble(), 2, true, 12);
        line += sep;
        content += cp1252::encode(line);
        content += "\r\n";
    }
    rows = {};

    // Written beside the old file and renamed over it only when complete, so
    // a price checker never reads half a list.
    if (isFrozen(path))
        return {};
    try {
        replaceFile(path, content, {0666, true, true});
    } catch (const FileWriteError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

QString writePriceList(const Station& station) {
    const QChar sep = separatorFor(station.settings.vFranquia);
    const QString path = QDir(station.filesDir()).filePath(kPriceListFileName);
    const AttachmentParameters where = station.database.parameters();
    SideAttachment side(where);
    return writeListFrom(side.handle(), sep, path);
}

} // namespace tarnvik
