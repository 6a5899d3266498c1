#pragma once
// How a command the person started ended. A refusal has already said why
// (through the dialogs, or silently where the command refuses without a
// word); nothing else is left to report. `Asked`: the command put a question
// (the supervisor's password) and goes on when the answer comes.
namespace tarnvik {

enum class Outcome { Done, Refused, Asked };

} // namespace tarnvik
