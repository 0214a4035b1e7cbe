// The sound device behind PlaySoundW, for the rest of the platform.
#pragma once

// Stops the sound, closes the device if it is open and forgets an earlier
// failure to open it, so that the next sound opens the device afresh (under
// the ALSA configuration in force then). Also runs at process exit, so that
// a device that buffers its output (a file, a sound server) gets all of it.
void closeSoundDevice();
