#include "main/dispatch.h"

namespace varno {

// Rows of the assistant requests, model worker, model files and download. How to write a row: src/main/dispatch.h.
void register_ai_commands(CommandTable& table)
{
}

}
