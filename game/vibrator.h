// The bump in the hand at a landing: the phone's vibrator, which the phone
// drives as one of its notification LED devices.
#pragma once

// One short, light bump; nothing where the phone has no vibrator.
void bumpVibrator();
