#pragma once

#include "../commands/assistant.h"
#include "db/connection.h"
