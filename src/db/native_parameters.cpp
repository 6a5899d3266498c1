#include "db/native_client.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>

namespace tarnvik::native {

namespace {

template <typename T> QByteArray bytesOf(const T& value) {
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

ISC_DATE encodeDate(const QDate& date) {
    // The client counts days from 17 November 1858.
    static const QDate base(1858, 11, 17);
    return ISC_DATE(base.daysTo(date));
}

ISC_TIME encodeTime(const QTime& time) {
    // Ten-thousandths of a second since midnight.
    return ISC_TIME(QTime(0, 0).msecsTo(time)) * 10;
}

} // namespace

Parameters::Parameters(const QVariantList& values)
    : m_area(XSQLDA_LENGTH(values.isEmpty() ? 1 : values.size()), 0), m_data(size_t(values.size())),
      m_indicators(size_t(values.size()), 0), m_count(int(values.size())) {
    auto* in = reinterpret_cast<XSQLDA*>(m_area.data());
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = short(values.size());
    for (size_t i = 0; i < m_data.size(); ++i) {
        const QVariant& v = values[qsizetype(i)];
        XSQLVAR& var = in->sqlvar[i];
        var.sqlscale = 0;
        short type = SQL_LONG;
        QByteArray& data = m_data[i];
        if (v.isNull()) {
            m_indicators[i] = -1;
            data = bytesOf(ISC_LONG(0));
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Bool:
                data = bytesOf(ISC_LONG(v.toInt()));
                break;
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
                type = SQL_INT64;
                data = bytesOf(ISC_INT64(v.toLongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                type = SQL_DOUBLE;
                data = bytesOf(v.toDouble());
                break;
            case QMetaType::QDate:
                type = SQL_TYPE_DATE;
                data = bytesOf(encodeDate(v.toDate()));
                break;
            case QMetaType::QTime:
                type = SQL_TYPE_TIME;
                data = bytesOf(encodeTime(v.toTime()));
                break;
            case QMetaType::QDateTime: {
                type = SQL_TIMESTAMP;
                const QDateTime at = v.toDateTime();
                ISC_TIMESTAMP stamp;
                stamp.timestamp_date = encodeDate(at.date());
                stamp.timestamp_time = encodeTime(at.time());
                data = bytesOf(stamp);
                break;
            }
            default:
                // Texts, and anything else as its text: the server converts.
                type = SQL_TEXT;
                data = v.toString().toUtf8();
                break;
            }
        }
        var.sqltype = short(type + 1); // nullable
        var.sqllen = short(data.size());
        var.sqldata = data.data();
        var.sqlind = &m_indicators[i];
    }
}

} // namespace tarnvik::native
