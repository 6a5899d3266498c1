/*
 * Turns a list of QVariant values into the XSQLDA that the Firebird client reads when a statement
 * is executed. Each value goes into its own Slot, and the matching XSQLVAR points at that value's
 * bytes and null indicator, so the object must outlive the execution and not be reassigned before
 * it. Two helpers convert Qt dates and times to the client's integer units.
 */
#include "db/native_client.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>

namespace tarnvik::native {

namespace {

ISC_DATE encodeDate(const QDate& date) {
    // The client counts days from 17 November 1858.
    static const QDate base(1858, 11, 17);
    // 18 November 1858 gives 1; dates before the base come out negative.
    return ISC_DATE(base.daysTo(date));
}

// Precision stops at the millisecond: 00:00:01.500 is 1500 ms and becomes 15000.
ISC_TIME encodeTime(const QTime& time) {
    // Ten-thousandths of a second since midnight.
    return ISC_TIME(QTime(0, 0).msecsTo(time)) * 10;
}

} // namespace

void Parameters::assign(const QVariantList& values) {
    const size_t count = size_t(values.size());
    // Storage is rebuilt only when the count changes. The empty test covers a default-constructed
    // object given no values: both counts are 0, yet the header written below still needs memory.
    if (m_slots.size() != count || m_area.empty()) {
        m_area.assign(XSQLDA_LENGTH(count == 0 ? 1 : count), 0);
        m_slots = std::vector<Slot>(count);
    }
    m_count = int(count);
    auto* in = reinterpret_cast<XSQLDA*>(m_area.data());
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = short(count);
    for (size_t i = 0; i < count; ++i) {
        const QVariant& v = values[qsizetype(i)];
        XSQLVAR& var = in->sqlvar[i];
        Slot& slot = m_slots[i];
        var.sqlscale = 0;
        short type = SQL_LONG;
        short length = sizeof(ISC_LONG);
        char* data = slot.fixed;
        const auto put = [&slot, &length](const auto& value) {
            std::memcpy(slot.fixed, &value, sizeof value);
            length = short(sizeof value);
        };
        // A reused slot may still hold -1 from a null in the previous row.
        slot.indicator = 0;
        if (v.isNull()) {
            slot.indicator = -1;
            put(ISC_LONG(0));
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Bool:
                put(ISC_LONG(v.toInt()));
                break;
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
                type = SQL_INT64;
                put(ISC_INT64(v.toLongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                type = SQL_DOUBLE;
                put(v.toDouble());
                break;
            case QMetaType::QDate:
                type = SQL_TYPE_DATE;
                put(encodeDate(v.toDate()));
                break;
            case QMetaType::QTime:
                type = SQL_TYPE_TIME;
                put(encodeTime(v.toTime()));
                break;
            case QMetaType::QDateTime: {
                type = SQL_TIMESTAMP;
                // The date and time are taken as the QDateTime shows them, with no time zone
                // conversion.
                const QDateTime at = v.toDateTime();
                ISC_TIMESTAMP stamp;
                stamp.timestamp_date = encodeDate(at.date());
                stamp.timestamp_time = encodeTime(at.time());
                put(stamp);
                break;
            }
            default:
                // Texts, and anything else as its text: the server converts.
                type = SQL_TEXT;
                // The slot owns the encoded bytes, because sqldata is read after this loop has
                // ended.
                slot.text = v.toString().toUtf8();
                data = slot.text.data();
                length = short(slot.text.size());
                break;
            }
        }
        var.sqltype = short(type + 1); // nullable
        var.sqllen = length;
        var.sqldata = data;
        var.sqlind = &slot.indicator;
    }
}

} // namespace tarnvik::native
