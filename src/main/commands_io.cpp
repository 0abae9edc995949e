#include "main/dispatch.h"

namespace varno {

// Rows of the import, export data and the save commands. How to write a row: src/main/dispatch.h.
void register_io_commands(CommandTable& table)
{
}

}
