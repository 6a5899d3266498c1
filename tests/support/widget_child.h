#pragma once
// A form's widget by its objectName, for the tests that drive forms: a name
// the form lacks ends the test at once, naming it, instead of a crash on a
// null pointer somewhere later.
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace tarnvik::test {

template <typename T> T* child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

template <typename T> T* child(const QObject* parent, const char* name) {
    return child<T>(*parent, name);
}

} // namespace tarnvik::test
