/*
 * Turns the values of a fetched row into the text that goes into the upload documents. A column is
 * found with columnIndex, or read in one step with field, and its value is then handed to one of
 * the conversions. The money and quantity forms go through asFloat and differ in decimals,
 * grouping and digit limit. Nothing is kept between calls, and a number or date that cannot be
 * read raises JsonError instead of becoming a default.
 */
#include "upload/record_fields.h"
#include "data/cp1252.h"
#include "data/regional_format.h"
#include "data/whole_number.h"
#include "db/schema.h"
#include "web/json_value.h"
#include <QDate>
#include <QDateTime>
#include <limits>

namespace tarnvik::upload {

namespace {

bool isIntegerType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

int columnIndex(const QSqlRecord& record, const QString& column) {
    const int i = record.indexOf(column); // QSqlRecord compares names case-insensitively
    if (i < 0)
        throw JsonError(QStringLiteral("Campo '%1' não encontrado").arg(column).toStdString());
    return i;
}

QVariant field(const QSqlRecord& record, const QString& column) {
    return record.value(columnIndex(record, column));
}

QString asText(const QVariant& value) {
    // Tested before the type: a NULL column can still carry an integer type, and would otherwise
    // come out as "0" instead of empty text.
    if (value.isNull())
        return {};
    if (isIntegerType(value))
        return QString::number(value.toLongLong());
    return value.toString();
}

QString asInteger(const QVariant& value) {
    if (value.isNull())
        return QStringLiteral("0");
    if (isIntegerType(value))
        return QString::number(value.toLongLong());
    // Other types are read through their text form: " 007 " gives "7", while "2.5" throws instead
    // of being rounded.
    bool ok = false;
    const qlonglong n = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw JsonError(QStringLiteral("'%1' não é um valor inteiro válido")
                            .arg(value.toString())
                            .toStdString());
    return QString::number(n);
}

double asFloat(const QVariant& value) {
    if (value.isNull())
        return 0.0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float ||
        isIntegerType(value))
        return value.toDouble();
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    if (!ok)
        throw JsonError(QStringLiteral("'%1' não é um valor numérico válido")
                            .arg(value.toString())
                            .toStdString());
    return d;
}

QString asMoney(const QVariant& value) {
    return RegionalFormat::current().formatFixed(asFloat(value), 2, false, 15);
}

QString asQuantity(const QVariant& value) {
    return RegionalFormat::current().formatFixed(asFloat(value), 3, false, 15);
}

QString asGroupedMoney(const QVariant& value) {
    return RegionalFormat::current().formatFixed(asFloat(value), 2, true, 12);
}

QString asGroupedQuantity(const QVariant& value) {
    return RegionalFormat::current().formatFixed(asFloat(value), 3, true, 12);
}

QString asAnsiText(const QVariant& value) {
    return cp1252::roundTrip(asText(value));
}

QString asIsoDate(const QVariant& value) {
    QDate d;
    if (!value.isNull()) {
        if (value.typeId() == QMetaType::QDateTime)
            d = value.toDateTime().date();
        else
            d = value.toDate();
        // NULL is handled in the branch below, so this throws only for a value that is present but
        // gives no date.
        if (!d.isValid())
            throw JsonError(
                QStringLiteral("'%1' não é uma data válida").arg(value.toString()).toStdString());
    } else {
        d = sql::kZeroDate;
    }
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace tarnvik::upload
