#pragma once
// Dialogs for tests: every box is recorded and dismissed at once.
#include "app/user_dialogs.h"
#include <QString>
#include <vector>

namespace tarnvik::test {

class RecordingDialogs : public UserDialogs {
  public:
    struct Shown {
        Icon icon;
        QString caption;
        QString text;
    };
    void message(Icon icon, const QString& caption, const QString& text) override {
        shown.push_back({icon, caption, text});
    }
    std::vector<Shown> shown;
};

} // namespace tarnvik::test
