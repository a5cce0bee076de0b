#include "editor/dialogue.h"
// Placeholder: the dialogue is being written.
namespace quendal {
void RunDialogue(Console& c) { EndProgram(c, exit_code::Aborted); }
}  // namespace quendal
