#pragma once
// The program is being stopped ("Sair", the close box, SIGTERM, SIGINT).
// Raised by whoever stops the engine, read by the long steps of its work: an
// HTTP call gives up at its next progress callback, a downloaded list stops
// before its next row (the rows before it kept), and no new request starts.
// Lowered again only once the engine has ended (a program runs one engine;
// a test may start another after it). Safe from any thread.
namespace tarnvik {

void beginClosing();
void endClosing();
bool closing();

} // namespace tarnvik
