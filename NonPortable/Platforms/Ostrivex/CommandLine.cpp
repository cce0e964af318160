#include "CommandLine.h"

#include <strings.h>

#include <cstring>

const char* FindOneOf(const char* pText, const char* pTokens) {
  for (const char* p = pText; p != nullptr && *p != '\0'; ++p) {
    if (std::strchr(pTokens, *p) != nullptr) return p + 1;
  }
  return nullptr;
}

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

REGISTRATION_SWITCH FindRegistrationSwitch(const std::string& commandLine) {
  for (const char* pToken = FindOneOf(commandLine.c_str(), "-/"); pToken != nullptr;
       pToken = FindOneOf(pToken, "-/")) {
    if (strcasecmp(pToken, "UnregServer") == 0) return REGISTRATION_UNREGISTER;
    if (strcasecmp(pToken, "RegServer") == 0) return REGISTRATION_REGISTER;
  }
  return REGISTRATION_NONE;
}

bool HasEmbeddingSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* pArg = argv[i];
    if (pArg[0] != '-' && pArg[0] != '/') continue;
    if (strcasecmp(pArg + 1, "Embedding") == 0 || strcasecmp(pArg + 1, "Automation") == 0) {
      return true;
    }
  }
  return false;
}
