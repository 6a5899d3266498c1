#pragma once
// How the work reaches the person at the screen: the board the window
// mirrors, the dialogs and the busy cursor. The engine plugs in what it
// publishes to the window; tests plug in recorders.
#include "ports/progress_board.h"
#include "ports/user_dialogs.h"
#include <functional>

namespace tarnvik {

struct ScreenPorts {
    ProgressBoard& board;
    UserDialogs& dialogs;
    std::function<void(bool)> setBusyCursor = [](bool) {};
};

// The hourglass for the length of a blocking call, taken away on every path.
class BusyCursor {
  public:
    explicit BusyCursor(const ScreenPorts& screen) : m_set(screen.setBusyCursor) { m_set(true); }
    ~BusyCursor() { m_set(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    const std::function<void(bool)>& m_set;
};

} // namespace tarnvik
