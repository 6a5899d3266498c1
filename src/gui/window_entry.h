#pragma once
// The window's one entry, for the program's main (src/app/main.cpp), which
// includes no Qt Widgets header and no form. The engine, the secrets and the
// persistent log stay main's; the window only shows and wires.
#include <QCoreApplication>
#include <QString>
#include <memory>

namespace tarnvik {

class Engine;
struct Secrets;

// The application object the window needs, made first in main (the secrets
// and the log want an application to exist). An exception that still escaped
// a handler is shown in an error box and the program goes on. Qt's own texts
// (standard buttons, context menus) are in Portuguese whatever the locale.
std::unique_ptr<QCoreApplication> makeWindowApplication(int& argc, char** argv);

// What SIGTERM and SIGINT do with a window: close it and end the event loop.
void closeWindowsAndQuit();

// Shows TFPrincipal over `engine`, then `warning` in a box over it when not
// empty, then starts the engine (a box of the start steps has a window to
// stand over), and runs the event loop until "Sair", the close box or
// closeWindowsAndQuit ends it; then stops the engine with the window still
// standing. An engine that does not end within the quit budget ends the
// process (data/quit_deadline.h): this returns only when it ended.
void runWindow(Engine& engine, const Secrets& secrets, const QString& warning);

// The box a refused second copy shows, on an application of its own (Qt's
// texts in Portuguese too).
void showRefusal(int& argc, char** argv, const QString& refusal);

} // namespace tarnvik
