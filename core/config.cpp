/*
 * Keeps the program's settings in config.ini in the run directory, all under the one section
 * "system". EnsureConfigFile writes the built-in default text only when the file is missing.
 */
#include "core/config.h"

#include "resources/default_config.h"

namespace quarvel {

Text MakeConfigPath(HostServices& host) {
  return host.RunDirectory() + "\\config.ini";
}

void EnsureConfigFile(Program& program) {
  if (program.host.FileExists(program.configPath)) return;
  program.host.WriteFileBytes(program.configPath, DefaultConfigText());
}

Text ReadConfig(Program& program, const Text& key, const Text& defaultValue) {
  return program.host.ReadIniValue(program.configPath, "system", key, defaultValue);
}

bool WriteConfig(Program& program, const Text& key, const Text& value) {
  return program.host.WriteIniValue(program.configPath, "system", key, value);
}

// The default goes through the same test, so any default other than exactly "yes" reads as false.
bool ReadYesFlag(Program& program, const Text& key, const Text& defaultValue) {
  return ReadConfig(program, key, defaultValue) == "yes";
}

}  // namespace quarvel
