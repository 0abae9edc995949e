#pragma once

#include "common/json_text.h"
