#pragma once
// Driving a modal window from a test: the window's exec() runs its own loop,
// so what the person would do there is queued before it opens.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tarnvik::test {

// Runs `drive` on the next modal window of kind W (one `accept` takes, when
// given) once it is up, and closes that window afterwards whatever happened,
// so a failing check never leaves the test waiting on a modal loop.
template <typename W>
void whenShown(std::function<void(W*)> drive, std::function<bool(W*)> accept = {}) {
    QTimer::singleShot(0, [drive, accept] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w || (accept && !accept(w))) {
            whenShown<W>(drive, accept); // not up yet
            return;
        }
        struct Closer {
            W* w;
            ~Closer() { w->close(); }
        } closer{w};
        drive(w);
    });
}

} // namespace tarnvik::test
