// A small XML reader for the test: elements with attributes and text,
// enough for the parts of an .xlsx package. Names keep their prefixes;
// entities and character references are decoded. Throws on malformed input.
#ifndef WIQ_TEST_MINI_XML_H
#define WIQ_TEST_MINI_XML_H

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mini_xml {
struct NODE_T {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<NODE_T> children;
  std::string text;  // character data directly inside, concatenated

  std::string Attr(const std::string& key, const std::string& fallback = "") const {
    auto it = attributes.find(key);
    return it == attributes.end() ? fallback : it->second;
  }
  bool Has(const std::string& key) const { return attributes.count(key) != 0; }
  // First element of that name at any depth below, or nullptr.
  const NODE_T* Find(const std::string& element) const {
    for (const NODE_T& c : children) {
      if (c.name == element) return &c;
      if (const NODE_T* f = c.Find(element)) return f;
    }
    return nullptr;
  }
  void FindAll(const std::string& element, std::vector<const NODE_T*>& out) const {
    for (const NODE_T& c : children) {
      if (c.name == element) out.push_back(&c);
      c.FindAll(element, out);
    }
  }
  std::vector<const NODE_T*> All(const std::string& element) const {
    std::vector<const NODE_T*> out;
    FindAll(element, out);
    return out;
  }
  // All text at any depth, in document order.
  std::string AllText() const {
    std::string s = text;
    for (const NODE_T& c : children) s += c.AllText();
    return s;
  }
};

namespace detail {
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80)
    out += static_cast<char>(cp);
  else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

inline std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t end = s.find(';', i);
    if (end == std::string::npos) throw std::runtime_error("bad entity");
    const std::string e = s.substr(i + 1, end - i - 1);
    if (e == "amp")
      out += '&';
    else if (e == "lt")
      out += '<';
    else if (e == "gt")
      out += '>';
    else if (e == "quot")
      out += '"';
    else if (e == "apos")
      out += '\'';
    else if (!e.empty() && e[0] == '#')
      AppendUtf8(out, static_cast<uint32_t>(e.size() > 1 && e[1] == 'x'
                                                ? std::stoul(e.substr(2), nullptr, 16)
                                                : std::stoul(e.substr(1))));
    else
      throw std::runtime_error("unknown entity " + e);
    i = end;
  }
  return out;
}

class CParser {
 public:
  explicit CParser(const std::string& s) : m_S(s) {}
  NODE_T Document() {
    NODE_T root;
    root.name = "#document";
    Content(root, true);
    return root;
  }

 private:
  void Content(NODE_T& parent, bool top) {
    while (m_P < m_S.size()) {
      if (m_S[m_P] != '<') {
        const size_t next = m_S.find('<', m_P);
        parent.text += Decode(m_S.substr(m_P, next - m_P));
        m_P = next == std::string::npos ? m_S.size() : next;
        continue;
      }
      if (m_S.compare(m_P, 2, "<?") == 0)
        m_P = Need(m_S.find("?>", m_P)) + 2;
      else if (m_S.compare(m_P, 4, "<!--") == 0)
        m_P = Need(m_S.find("-->", m_P)) + 3;
      else if (m_S.compare(m_P, 9, "<![CDATA[") == 0) {
        const size_t end = Need(m_S.find("]]>", m_P));
        parent.text += m_S.substr(m_P + 9, end - m_P - 9);
        m_P = end + 3;
      } else if (m_S.compare(m_P, 2, "</") == 0) {
        if (top) throw std::runtime_error("unexpected end tag");
        const size_t end = Need(m_S.find('>', m_P));
        if (m_S.substr(m_P + 2, end - m_P - 2) != parent.name)
          throw std::runtime_error("mismatched end tag");
        m_P = end + 1;
        return;
      } else
        parent.children.push_back(Element());
    }
    if (!top) throw std::runtime_error("element not closed: " + parent.name);
  }
  NODE_T Element() {
    NODE_T n;
    ++m_P;
    n.name = Name();
    for (;;) {
      Blanks();
      if (m_S.compare(m_P, 2, "/>") == 0) {
        m_P += 2;
        return n;
      }
      if (m_P < m_S.size() && m_S[m_P] == '>') {
        ++m_P;
        Content(n, false);
        return n;
      }
      const std::string key = Name();
      Blanks();
      if (m_P >= m_S.size() || m_S[m_P] != '=') throw std::runtime_error("attribute without value");
      ++m_P;
      Blanks();
      const char quote = m_P < m_S.size() ? m_S[m_P] : '\0';
      if (quote != '"' && quote != '\'') throw std::runtime_error("unquoted attribute");
      const size_t end = Need(m_S.find(quote, m_P + 1));
      n.attributes[key] = Decode(m_S.substr(m_P + 1, end - m_P - 1));
      m_P = end + 1;
    }
  }
  std::string Name() {
    const size_t start = m_P;
    while (m_P < m_S.size() && !std::isspace(static_cast<unsigned char>(m_S[m_P])) &&
           m_S[m_P] != '>' && m_S[m_P] != '/' && m_S[m_P] != '=')
      ++m_P;
    if (m_P == start) throw std::runtime_error("empty name");
    return m_S.substr(start, m_P - start);
  }
  void Blanks() {
    while (m_P < m_S.size() && std::isspace(static_cast<unsigned char>(m_S[m_P]))) ++m_P;
  }
  size_t Need(size_t pos) const {
    if (pos == std::string::npos) throw std::runtime_error("XML cut short");
    return pos;
  }
  const std::string& m_S;
  size_t m_P = 0;
};
}  // namespace detail

inline NODE_T Parse(const std::string& xml) { return detail::CParser(xml).Document(); }
}  // namespace mini_xml

#endif
