#include "main/dispatch.h"

namespace varno {

// Rows of the text analyses. How to write a row: src/main/dispatch.h.
void register_analysis_commands(CommandTable& table)
{
}

}
