/*
 * Joins a masked text field and a pop-up calendar into one date field. The text is the only state:
 * date() parses it on every call and setDate() writes it. Both ways of entry end in exited(), from
 * the event filter when the text field loses focus and from openCalendar() after the menu closes.
 */
#include "gui/date_edit.h"
#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QWidgetAction>

namespace tarnvik {

DateEdit::DateEdit(QWidget* parent) : QWidget(parent) {
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("DateEdit1Text"));
    // Blanks are spaces, so an empty field reads "  /  /    ".
    m_edit->setInputMask(QStringLiteral("99/99/9999; "));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("DateEdit1Calendar"));
    m_button->setText(QStringLiteral("..."));
    m_button->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_button, &QToolButton::clicked, this, &DateEdit::openCalendar);
}

QString DateEdit::text() const {
    return m_edit->displayText();
}

QDate DateEdit::date() const {
    // Takes only a complete, real date: "31/02/2024" or a half-typed field gives an invalid QDate.
    return QDate::fromString(text(), QStringLiteral("dd/MM/yyyy"));
}

void DateEdit::setDate(const QDate& date) {
    m_edit->setText(date.toString(QStringLiteral("dd/MM/yyyy")));
}

void DateEdit::clear() {
    m_edit->clear();
}

bool DateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        emit exited();
    // The event is only observed: the line edit still gets its focus-out.
    return QWidget::eventFilter(watched, event);
}

void DateEdit::openCalendar() {
    QMenu menu(this);
    auto* calendar = new QCalendarWidget(&menu);
    if (date().isValid())
        calendar->setSelectedDate(date());
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(calendar);
    menu.addAction(action);
    // Capturing locals by reference works because exec() below blocks until the menu closes, and
    // the connection ends with the menu.
    connect(calendar, &QCalendarWidget::clicked, &menu, [&](const QDate& picked) {
        setDate(picked);
        menu.close();
    });
    menu.exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
    // Also emitted when the menu is closed without a pick but the field already holds a valid
    // date, so receivers must bear repeats with the same date.
    if (date().isValid())
        emit exited();
}

} // namespace tarnvik
