#pragma once

#include "db/analysis/text.h"
#include "db/connection.h"
