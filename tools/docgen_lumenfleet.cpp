// lumenfleet's grammar for the generator, from a file of its own: its header and the simulator's
// both name an argument id kPanelsId, so the two cannot be read in one file.
#include "lumenfleet/grammar.h"

cli::CommandDef docgen_lumenfleet_grammar() {
  return lumenfleet_grammar();
}
