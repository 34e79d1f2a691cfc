// Signals that would end the process while the library rewrites an MP3.
#pragma once

namespace mp3cover {

// From now on Ctrl-C, Ctrl-\, a closed terminal and termination requests
// only ask that no further file be started, so that no MP3 is left half rewritten, and a closed output pipe
// (`mp3cover ... | head`) no longer ends the process.
void deferInterruptions() noexcept;

// True once an interruption was asked for.
bool interruptionRequested() noexcept;

}  // namespace mp3cover
