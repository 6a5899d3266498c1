#pragma once
// Today's date and the current time, as the work reads them; tests pin them.
#include <QDate>
#include <QDateTime>
#include <functional>

namespace tarnvik {

struct Clock {
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QDate today() const { return now().date(); }
};

} // namespace tarnvik
