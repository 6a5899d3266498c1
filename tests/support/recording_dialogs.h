#pragma once
// Dialogs for tests: every box is recorded and dismissed at once; every
// question is answered from a script queued beforehand. A question that
// nobody scripted fails the test (and answers No / nothing), so a test never
// waits on a modal dialog and never passes by accident on an answer it did
// not choose.
#include "ports/user_dialogs.h"
#include <QString>
#include <QtTest>
#include <deque>
#include <vector>

namespace tarnvik::test {

class RecordingDialogs : public UserDialogs {
  public:
    struct Shown {
        Icon icon;
        QString caption;
        QString text;
    };
    // What was asked, in order, with the kind of dialog.
    struct Asked {
        enum class Kind { Question, Password, SaveFile, OpenFile } kind;
        QString caption;
        QString text;
        Answer defaultAnswer = Answer::No; // questions
        QChar mask;                        // passwords
    };

    void message(Icon icon, const QString& caption, const QString& text) override {
        shown.push_back({icon, caption, text});
    }

    // Scripting: each call queues the answer to the next dialog of any kind.
    void answerNext(Answer a) { m_script.push_back({Scripted::Kind::Answer, a, {}}); }
    void typeNext(const QString& text) { m_script.push_back({Scripted::Kind::Text, {}, text}); }
    void choosePathNext(const QString& path) { typeNext(path); }
    void cancelNext() { m_script.push_back({Scripted::Kind::Cancel, {}, {}}); }
    bool scriptUsedUp() const { return m_script.empty(); }

    Answer question(const QString& caption, const QString& text, Answer def) override {
        asked.push_back({Asked::Kind::Question, caption, text, def, QChar()});
        const Scripted next = take(Scripted::Kind::Answer, caption, text);
        return next.kind == Scripted::Kind::Answer ? next.answer : Answer::No;
    }
    std::optional<QString> password(const QString& caption, const QString& label,
                                    QChar mask) override {
        asked.push_back({Asked::Kind::Password, caption, label, Answer::No, mask});
        return takeText(caption, label);
    }
    std::optional<QString> saveFileName(const QString& caption, const QString& suggested,
                                        const QString&) override {
        asked.push_back({Asked::Kind::SaveFile, caption, suggested, Answer::No, QChar()});
        return takeText(caption, suggested);
    }
    std::optional<QString> openFileName(const QString& caption, const QString& folder,
                                        const QString&) override {
        asked.push_back({Asked::Kind::OpenFile, caption, folder, Answer::No, QChar()});
        return takeText(caption, folder);
    }

    std::vector<Shown> shown;
    std::vector<Asked> asked;
    // Questions that arrived with no answer scripted; the failure is also
    // recorded through QTest so the running test function fails.
    int unscripted = 0;

  private:
    struct Scripted {
        enum class Kind { None, Answer, Text, Cancel } kind = Kind::None;
        UserDialogs::Answer answer = UserDialogs::Answer::No;
        QString text;
    };

    // The next scripted answer when it is of the kind asked for (a text and a
    // cancel both answer a text dialog); otherwise the test fails.
    Scripted take(typename Scripted::Kind wanted, const QString& caption, const QString& text) {
        const bool fits =
            !m_script.empty() &&
            (m_script.front().kind == wanted ||
             (wanted == Scripted::Kind::Text && m_script.front().kind == Scripted::Kind::Cancel));
        if (!fits) {
            ++unscripted;
            QTest::qFail(
                qPrintable(QStringLiteral("unscripted dialog: %1 / %2").arg(caption, text)),
                __FILE__, __LINE__);
            return {};
        }
        Scripted next = m_script.front();
        m_script.pop_front();
        return next;
    }
    std::optional<QString> takeText(const QString& caption, const QString& text) {
        const Scripted next = take(Scripted::Kind::Text, caption, text);
        if (next.kind == Scripted::Kind::Text)
            return next.text;
        return std::nullopt;
    }

    std::deque<Scripted> m_script;
};

} // namespace tarnvik::test
