// The module's key-script player: every caller in a module (its callbacks,
// timers, worker and SendKey) plays on one module-wide state, so delays and
// one-shot modes carry from one caller's script to the next. Which player
// build plays (the switches it is built with) is chosen when the module is
// linked (tavi_add_game_module's PLAYER).
#pragma once

namespace modules::runtime {

// Plays the script on the module-wide state; false when a braced token is
// too long. Scripts from two threads are played one after the other, never
// interleaved.
bool PlayKeyScript(const char16_t* script);

// Plays the script at once on the caller's thread (the module's SendKey).
void SendKey(const char16_t* script);

}  // namespace modules::runtime
