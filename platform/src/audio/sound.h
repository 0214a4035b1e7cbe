// The sound device behind PlaySoundW, for the rest of the platform.
#pragma once

// Stops the sound, disconnects from the sound server, closes the device if
// it is open and ends the sound thread (waiting for it a second at most),
// forgetting earlier failures, so that the next sound starts afresh (under
// the environment and ALSA configuration in force then). Also runs at
// process exit, so that a device that buffers its output (a file) gets all
// of it, and a hung server cannot hold up the exit for long.
void closeSoundDevice();
