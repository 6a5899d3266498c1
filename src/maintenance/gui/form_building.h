#pragma once
// Placing the maintenance forms' controls by hand, at the positions the
// administrators know, each named after its role so that tests find it.
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QTableView>
#include <utility>

namespace tarnvik::maintenance {

template <typename W, typename... Args>
W* place(QWidget* parent, const char* name, const QRect& geometry, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry);
QGroupBox* placeGroup(QWidget* parent, const char* name, const QString& title,
                      const QRect& geometry);
QPushButton* placeButton(QWidget* parent, const char* name, const QString& text,
                         const QRect& geometry);
QLineEdit* placeEdit(QWidget* parent, const char* name, const QRect& geometry);
// A grid that only shows: no editing, whole rows selected one at a time.
QTableView* placeGrid(QWidget* parent, const char* name, const QRect& geometry);
// A title in navy bold.
QLabel* placeTitle(QWidget* parent, const char* name, const QString& text, const QRect& geometry);

// The Firebird source picture: a flame-coloured disc with the initials.
QPixmap firebirdPicture(int side);

} // namespace tarnvik::maintenance
