#include "scene.h"

float AnimationTime = 0.0f;
