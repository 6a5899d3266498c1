#include "download/price_list.h"

#include "data/cp1252.h"
#include "data/db_error.h"
#include "data/regional_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>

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

// A file marked read-only, or one this user may not write, is left as it is
// (a rename would replace it regardless): the store may have frozen the list.
bool isProtected(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner));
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
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        execOrThrow(q, QStringLiteral("select ean, descricao, pvenda from produtos"));
        while (!sep.isNull() && q.next())
            rows.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2)});
        if (q.lastError().isValid())
            throw DbError::from(q.lastError());
    }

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
    // a price checker never reads half a list. File failures are silent.
    if (isProtected(path))
        return {};
    QSaveFile file(path);
    const auto failure = [&] {
        return QStringLiteral("Não foi possível gravar %1: %2").arg(path, file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        return failure();
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return failure();
    }
    if (!file.commit())
        return failure();
    return {};
}

} // namespace

QString writePriceList(const Station& station) {
    const QChar sep = separatorFor(station.settings.vFranquia);
    const QString path = QDir(station.appDir).filePath(kPriceListFileName);
    const AttachmentParameters where = station.database.parameters();
    SideAttachment side(where);
    return writeListFrom(side.handle(), sep, path);
}

} // namespace tarnvik
