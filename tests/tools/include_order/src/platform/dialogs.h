#pragma once

#include "common/result.h"
#include "webapp/main_thread.h"
#include "src/main/app_setup.h"
