#pragma once
// A date field with a calendar button, as the store staff know it: typed as
// dd/mm/yyyy, shown as "  /  /    " when no date is set.
#include <QDate>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace tarnvik {

class DateEdit : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kEmptyText = QStringLiteral("  /  /    ");

    explicit DateEdit(QWidget* parent = nullptr);

    QString text() const; // what the field shows, "  /  /    " when empty
    QDate date() const;   // invalid when the text is not a date
    void setDate(const QDate& date);
    void clear();
    QLineEdit* lineEdit() const { return m_edit; }

  signals:
    void exited(); // focus left the field (typing or calendar pick done)

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openCalendar();
    QLineEdit* m_edit;
    QToolButton* m_button;
};

} // namespace tarnvik
