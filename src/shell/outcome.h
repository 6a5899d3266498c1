#pragma once
// How a command the person started ended. A refusal has already said why
// (through the dialogs, or silently where the command refuses without a
// word); nothing else is left to report.
namespace tarnvik {

enum class Outcome { Done, Refused };

} // namespace tarnvik
