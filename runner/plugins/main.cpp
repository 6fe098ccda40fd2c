/*
 * Gathers the deep-link hand-off and the plug-in table, then runs the program with them.
 */
#include "runner/plugins/plugin_table.h"
#include "runner/program_entry.h"

int main(int argc, char** argv) {
  talvo::runner::ProgramParts parts;
  parts.handOff = talvo::runner::DeepLinkHandOff();
  parts.plugins = talvo::runner::PluginRegistrationTable();
  return talvo::runner::RunTalvo(argc, argv, parts);
}
