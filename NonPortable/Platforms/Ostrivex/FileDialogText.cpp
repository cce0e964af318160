#include "FileDialogText.h"

std::vector<std::pair<std::string, std::string>> SplitFileFilter(const char* pFilter) {
  std::vector<std::string> fields;
  std::string field;
  for (const char* p = pFilter ? pFilter : ""; *p != '\0'; ++p) {
    if (*p == '|') {
      fields.push_back(field);
      field.clear();
    } else {
      field += *p;
    }
  }
  if (!field.empty()) fields.push_back(field);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty()) break;  // the closing empty pair
    pairs.emplace_back(fields[i], fields[i + 1]);
  }
  return pairs;
}

std::string ApplyDefaultExtension(const std::string& path, const char* pExtension) {
  if (pExtension == nullptr || *pExtension == '\0' || path.empty()) return path;
  size_t nameStart = path.rfind('/');
  nameStart = (nameStart == std::string::npos) ? 0 : nameStart + 1;
  std::string name = path.substr(nameStart);
  if (name.empty()) return path;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return path;
  // "name." gets the extension after its dot.
  if (dot != std::string::npos && dot > 0 && dot + 1 == name.size()) return path + pExtension;
  return path + "." + pExtension;
}
