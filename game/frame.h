// The frame function and the game scene.
#pragma once

#include "app/gles_app.h"

void renderFrame(GlesApp& app);
void drawGameScene();
