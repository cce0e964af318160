// The program's command-line switches.
#ifndef WIQ_COMMAND_LINE_H
#define WIQ_COMMAND_LINE_H

#include <string>

// The position after the first character of pText that is one of pTokens, or
// null when there is none.
const char* FindOneOf(const char* pText, const char* pTokens);

// The command line from the first argument on (the program's path left out),
// arguments separated by single blanks.
std::string JoinCommandLine(int argc, char** argv);

enum REGISTRATION_SWITCH {
  REGISTRATION_NONE = 0,
  REGISTRATION_REGISTER = 1,
  REGISTRATION_UNREGISTER = 2,
};
// Scans the command line: the text after each '-' or '/' in turn is compared,
// to the end of the line and without regard to case, with "UnregServer" and
// "RegServer"; the first match wins. So "/RegServer /x" holds no switch.
REGISTRATION_SWITCH FindRegistrationSwitch(const std::string& commandLine);

// True when an argument is "-Embedding" or "-Automation" (or with '/'),
// without regard to case.
bool HasEmbeddingSwitch(int argc, char** argv);

#endif
