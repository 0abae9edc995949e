#include "main/dispatch.h"

namespace varno {

// Rows of the novel data commands: novels, chapters, paragraphs, versions, critiques, the
// critique selection context, the knowledge base, search and the chat store.
void register_data_commands(CommandTable& table)
{
}

}
