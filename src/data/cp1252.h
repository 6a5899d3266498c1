#pragma once
// Windows-1252, the 8-bit code page of the store terminals: the settings file,
// the price list, the connectivity log and every "ANSI text" value go through
// here and nowhere else.
#include <QByteArray>
#include <QString>

namespace tarnvik::cp1252 {

QByteArray encode(const QString& text); // characters it cannot hold become '?'
QString
decode(const QByteArray& bytes); // the five unassigned bytes map to U+0081 etc., as Windows does
QString roundTrip(const QString& text); // decode(encode(text))

} // namespace tarnvik::cp1252
