#include "zq/XML.h"

#include <cstring>

#include "zq/File.h"

namespace zq {

namespace {

const char* entityOf(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        default: return nullptr;
    }
}

void appendEscaped(std::string& out, const std::string& s, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const char* e = entityOf(s[i]);
        if (e) out += e;
        else out += s[i];
    }
}

// Writes text escaped as escapeText does, without copying it: the runs
// between markup characters go out as they are.
void writeEscaped(File& f, const std::string& text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char* run = at;
        while (at < end && !entityOf(*at)) ++at;
        if (at > run) f.write(run, int(at - run));
        if (at < end) {
            const char* e = entityOf(*at++);
            f.write(e, int(std::strlen(e)));
        }
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameChar(char c) { return !isBlank(c) && c != '=' && !entityOf(c) && c != '/'; }

// When an attribute (name, optional blanks, '=', optional blanks, quote)
// starts exactly at i, returns the position of its opening quote, else npos.
size_t attributeQuote(const std::string& s, size_t i) {
    size_t p = i;
    while (p < s.size() && isNameChar(s[p])) ++p;
    if (p == i) return std::string::npos;
    while (p < s.size() && isBlank(s[p])) ++p;
    if (p >= s.size() || s[p] != '=') return std::string::npos;
    ++p;
    while (p < s.size() && isBlank(s[p])) ++p;
    if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return std::string::npos;
    return p;
}

// The quote at q closes its value when the text ends after it, or when
// blanks follow and then either the end or the next attribute.
bool closesValue(const std::string& s, size_t q) {
    size_t p = q + 1;
    if (p == s.size()) return true;
    if (!isBlank(s[p])) return false;
    while (p < s.size() && isBlank(s[p])) ++p;
    return p == s.size() || attributeQuote(s, p) != std::string::npos;
}

// Position of the quote that ends the value opened at q; npos when unterminated.
size_t valueEnd(const std::string& s, size_t q) {
    const char quote = s[q];
    size_t last = std::string::npos;
    for (size_t p = q + 1; p < s.size(); ++p) {
        if (s[p] != quote) continue;
        if (closesValue(s, p)) return p;
        last = p;
    }
    return last;
}

}  // namespace

std::string XML::escapeText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    appendEscaped(out, s, 0, s.size());
    return out;
}

std::string XML::escapeAttributes(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t open = attributeQuote(s, i);
        if (open == std::string::npos) {
            // Outside any value: keep quotes and blanks, escape markup.
            const char c = s[i++];
            const char* e = (c == '"' || c == '\'') ? nullptr : entityOf(c);
            if (e) out += e;
            else out += c;
            continue;
        }
        out.append(s, i, open + 1 - i);  // name, '=' and the opening quote
        const size_t close = valueEnd(s, open);
        if (close == std::string::npos) {
            appendEscaped(out, s, open + 1, s.size());
            break;
        }
        appendEscaped(out, s, open + 1, close);
        out += s[close];
        i = close + 1;
    }
    return out;
}

XML::XML() {
    units.clear();
    current = units.alloc();
}

XML::Unit* XML::append(const char* spec) {
    Unit* u = units.alloc();
    u->parent = current;
    const char* s = spec ? spec : "";
    const char* blank = std::strchr(s, ' ');
    if (blank) {
        u->tag.assign(s, size_t(blank - s));
        u->attributes.assign(blank + 1);
    } else {
        u->tag.assign(s);
    }
    current->children.append(&u, 1);
    return u;
}

void XML::begin(const char* spec) { current = append(spec); }

void XML::add(const char* spec, const char* content) {
    Unit* u = append(spec);
    if (content) u->text = content;
}

void XML::add(const char* spec, std::string&& content) { append(spec)->text = std::move(content); }

XML::Tag::Tag(XML* d, const char* spec) : doc(d) { doc->begin(spec); }

// The root has no parent; an unbalanced end stays on it rather than losing it.
XML::Tag::~Tag() {
    if (doc->current->parent) doc->current = doc->current->parent;
}

WriteResult XML::save(const char* path) const {
    File f;
    if (!f.open(path, "w") || !writeTo(f)) return f.failure();
    return f.finish();
}

bool XML::writeTo(File& f) const {
    bool ok = f.printf("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n");
    const Unit* root = units.at(0);
    for (int k = 0; k < root->children.count(); ++k) write(f, root->children.data[k], 0);
    return ok;
}

void XML::write(File& f, const Unit* u, int depth) {
    const std::string indent(size_t(depth > 0 ? 2 * depth : 0), ' ');
    std::string opening = u->tag;
    if (!u->attributes.empty()) opening += ' ' + escapeAttributes(u->attributes);
    const int n = u->children.count();
    if (n > 0) {
        f.printf("%s<%s>\n", indent.c_str(), opening.c_str());
        for (int k = 0; k < n; ++k) write(f, u->children.data[k], depth + 1);
        f.printf("%s</%s>\n", indent.c_str(), u->tag.c_str());
    } else if (!u->text.empty()) {
        f.printf("%s<%s>", indent.c_str(), opening.c_str());
        writeEscaped(f, u->text);
        f.printf("</%s>\n", u->tag.c_str());
    } else {
        f.printf("%s<%s/>\n", indent.c_str(), opening.c_str());
    }
}

}  // namespace zq
