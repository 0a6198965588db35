#pragma once
// The image model: planes, images, the method contract, the DDA method and
// the run pipeline. No window, file or thread in here.

#include "image/dda.h"
#include "image/hsv.h"
#include "image/layer.h"
#include "image/log.h"
#include "image/method.h"
#include "image/pipeline.h"
