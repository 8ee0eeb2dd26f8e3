#pragma once

#include <string>
#include <vector>

namespace quillmar {

// Where this system keeps settings files. Every name is UTF-8.

// The file $QUILLMAR_SETTINGS (%QUILLMAR_SETTINGS%) names; empty when the variable is unset.
std::string SettingsFileFromEnvironment();

// The files looked for when none is named, in the order they are tried.
std::vector<std::string> DefaultSettingsFiles();

// Where a user puts a settings file of their own, for messages that ask them to.
std::string UserSettingsFile();

// Why the system names no place for the user's settings file ("HOME is not set"); empty when
// UserSettingsFile() is one.
std::string UnknownUserSettingsPlace();

// The folder where this system keeps what a station must keep between runs (its spool of units
// for the database): $XDG_STATE_HOME/quillmar, else ~/.local/state/quillmar on Linux,
// %LOCALAPPDATA%\Quillmar on Windows. Empty when the system names none; then
// UnknownStatePlace() says why ("neither XDG_STATE_HOME nor HOME is set").
std::string StateFolder();
std::string UnknownStatePlace();

// Where an installed copy of the demo settings sits, found from the running program's own
// place; empty when that place is unknown.
std::string InstalledDemoSettingsFile();

}  // namespace quillmar
