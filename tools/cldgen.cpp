// cldgen: writes a COFF object file (".cld") from a readable description.
//   cldgen description.txt out.cld
// The description language and the layout of the auxiliary entries are in
// tools/cldgen.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/coff_write.h"

namespace {
// One "sym" line held until every symbol's index is known. The tag lets other values refer to that
// index as "#tag", and fields keeps the five remaining tokens unresolved.
struct pending_symbol {
    std::string tag;
    std::string name;
    // Set by a leading '!' on the name and passed on as name_in_table.
    bool in_table = false;
    std::vector<std::string> fields;           // class value space section type
    // One entry per "aux" or "fileaux" line. A fileaux entry is empty, so it still counts toward
    // the symbol's index span in build.
    std::vector<std::vector<std::string>> aux; // words as written
    std::vector<std::string> file_aux;         // name, model for "fileaux"
};

// The section number is 1-based as written; read_description accepts only 2 up to the current
// section count.
struct pending_line {
    size_t section;
    std::string address, space, line;
};

struct description {
    coff_out file;
    std::vector<pending_symbol> symbols;
    std::vector<pending_line> lines;
    // One list per section, added alongside each "section" line, so data[i] always matches
    // file.sections[i].
    std::vector<std::vector<std::string>> data;  // per section, unresolved words
};

// resolve passes 0 as the line, because values are resolved after the whole description has been
// read.
[[noreturn]] void fail(int line, const std::string &what) {
    std::fprintf(stderr, "cldgen: line %d: %s\n", line, what.c_str());
    std::exit(1);
}

// Base 0 accepts 0x hex, leading-0 octal and decimal. Negative input wraps, so "-1" gives
// 0xffffffff, and bits above 32 are dropped. Empty text and trailing characters are rejected, and
// so is any value that sets errno.
bool parse_number(const std::string &t, uint32_t &out) {
    if (t.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 0);
    if (*end || errno) return false;
    out = uint32_t(v);
    return true;
}

// Resolves a value: a number, "#tag" (symbol index), "&S:K" (file offset of
// line record K of section S) or "$text" (string-table offset).
uint32_t resolve(description &d, const std::map<std::string, uint32_t> &tags, const std::string &t) {
    // Each prefix needs at least one more character, so a lone "#", "&" or "$" falls through to
    // parse_number and fails. A "$"-prefixed token is always a string, never a number.
    uint32_t v = 0;
    if (t.size() > 1 && t[0] == '#') {
        auto it = tags.find(t.substr(1));
        if (it == tags.end()) fail(0, "unknown tag " + t);
        return it->second;
    }
    if (t.size() > 1 && t[0] == '&') {
        size_t colon = t.find(':');
        uint32_t s = 0, k = 0;
        if (colon == std::string::npos || !parse_number(t.substr(1, colon - 1), s) ||
            !parse_number(t.substr(colon + 1), k))
            fail(0, "bad line reference " + t);
        // The offset depends on line records already held by the file, which is why build adds
        // lines before anything calls resolve.
        return coff_out_line_offset(d.file, s, k);
    }
    if (t.size() > 1 && t[0] == '$') return coff_out_string(d.file, t.substr(1));
    if (!parse_number(t, v)) fail(0, "bad number " + t);
    return v;
}

description read_description(std::istream &in) {
    description d;
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        // ';' starts a comment that runs to the end of the line.
        size_t semi = text.find(';');
        if (semi != std::string::npos) text.erase(semi);
        std::istringstream ss(text);
        std::vector<std::string> tok;
        for (std::string t; ss >> t;) tok.push_back(t);
        if (tok.empty()) continue;
        const std::string &kw = tok[0];
        uint32_t v = 0;
        if (kw == "magic" || kw == "timestamp" || kw == "flags") {
            if (tok.size() != 2 || !parse_number(tok[1], v)) fail(n, kw + " needs a number");
            (kw == "magic" ? d.file.magic : kw == "timestamp" ? d.file.timestamp : d.file.flags) = v;
        } else if (kw == "optional") {
            for (size_t i = 1; i < tok.size(); ++i) {
                if (!parse_number(tok[i], v)) fail(n, "bad optional-header word");
                d.file.optional.push_back(v);
            }
        } else if (kw == "nostrings") {
            d.file.string_table = false;
        } else if (kw == "section") {
            if (tok.size() < 4) fail(n, "section NAME SPACE ADDRESS [flags=N] [fill=N]");
            coff_out_section s;
            s.name = tok[1];
            if (s.name.size() > 8) fail(n, "section names have at most 8 characters");
            if (!parse_number(tok[2], s.space) || !parse_number(tok[3], s.address)) fail(n, "bad section numbers");
            for (size_t i = 4; i < tok.size(); ++i) {
                // rfind at position 0 tests for a prefix. An option whose number does not parse
                // fails with the same message.
                if (tok[i].rfind("flags=", 0) == 0 && parse_number(tok[i].substr(6), v)) s.flags = v;
                else if (tok[i].rfind("fill=", 0) == 0 && parse_number(tok[i].substr(5), v)) s.fill_count = v;
                else fail(n, "bad section option " + tok[i]);
            }
            d.file.sections.push_back(s);
            d.data.emplace_back();
        } else if (kw == "data") {
            if (d.file.sections.empty()) fail(n, "data before any section");
            d.data.back().insert(d.data.back().end(), tok.begin() + 1, tok.end());
        } else if (kw == "line") {
            if (tok.size() != 5 || !parse_number(tok[1], v)) fail(n, "line SECTION ADDRESS SPACE LINE");
            // build indexes sections[v - 1], so accepting only sections 2 and up keeps the first
            // section free of line records.
            if (v < 2 || v > d.file.sections.size()) fail(n, "line records belong to sections 2 and up");
            d.lines.push_back({v, tok[2], tok[3], tok[4]});
        } else if (kw == "sym") {
            if (tok.size() != 7) fail(n, "sym [TAG:]NAME CLASS VALUE SPACE SECTION TYPE");
            pending_symbol s;
            std::string name = tok[1];
            size_t colon = name.find(':');
            // A colon counts only when something stands on both sides. "a:" and ":a" stay whole
            // names.
            if (colon != std::string::npos && colon > 0 && colon + 1 < name.size()) {
                s.tag = name.substr(0, colon);
                name = name.substr(colon + 1);
            }
            // The '!' is looked for after any tag, as in "t:!name".
            if (!name.empty() && name[0] == '!') {
                s.in_table = true;
                name = name.substr(1);
            }
            s.name = name;
            s.fields.assign(tok.begin() + 2, tok.end());
            d.symbols.push_back(s);
        } else if (kw == "aux") {
            // More than 9 tokens means more than 8 words after the keyword; build writes them to
            // words[0] through words[7].
            if (d.symbols.empty() || tok.size() > 9) fail(n, "aux follows a sym and has at most 8 words");
            d.symbols.back().aux.emplace_back(tok.begin() + 1, tok.end());
        } else if (kw == "fileaux") {
            if (d.symbols.empty() || tok.size() != 3) fail(n, "fileaux NAME MODEL follows a sym");
            // build fills this entry from file_aux only when it is the symbol's first aux entry.
            d.symbols.back().aux.emplace_back();
            d.symbols.back().file_aux = {tok[1], tok[2]};
        } else {
            fail(n, "unknown keyword " + kw);
        }
    }
    return d;
}

// The first pass gives each symbol 1 + its aux count indices, before anything is resolved, so
// "#tag" may refer forward. Example: A with 2 aux is 0, B is 3, C is 4. A repeated tag keeps the
// last index.
coff_out build(description &d) {
    std::map<std::string, uint32_t> tags;
    uint32_t index = 0;
    for (const auto &s : d.symbols) {
        if (!s.tag.empty()) tags[s.tag] = index;
        index += 1 + uint32_t(s.aux.size());
    }
    // Line records first, so that line offsets are known for the symbols.
    for (const auto &l : d.lines) {
        d.file.sections[l.section - 1].lines.push_back(
            {resolve(d, tags, l.address), resolve(d, tags, l.space), resolve(d, tags, l.line)});
    }
    // Data words are resolved after the line records, so "&S:K" works in data as well.
    for (size_t i = 0; i < d.data.size(); ++i)
        for (const auto &w : d.data[i]) d.file.sections[i].data.push_back(resolve(d, tags, w));
    for (const auto &p : d.symbols) {
        coff_out_symbol s;
        s.name = p.name;
        s.name_in_table = p.in_table;
        uint32_t f[5];
        // Exactly five fields exist, because a "sym" line needs seven tokens.
        for (int i = 0; i < 5; ++i) f[i] = resolve(d, tags, p.fields[i]);
        s.sclass = int32_t(f[0]);
        s.value = f[1];
        s.space = f[2];
        s.section = int32_t(f[3]);
        s.type = f[4];
        for (size_t a = 0; a < p.aux.size(); ++a) {
            coff_words8 words{};
            if (a == 0 && !p.file_aux.empty()) {
                const std::string &name = p.file_aux[0];
                // A name of up to 15 characters is packed 4 per word, first character in the high
                // byte, so character 5 starts words[1] and at least one zero byte remains. A
                // longer name goes to the string table, with its offset in words[4].
                if (name.size() <= 15) {
                    for (size_t k = 0; k < name.size(); ++k)
                        words[k / 4] |= uint32_t((unsigned char)name[k]) << (24 - 8 * (k % 4));
                } else {
                    words[4] = coff_out_string(d.file, name);
                }
                // The second fileaux token, the model, is resolved like any other value into
                // words[5].
                words[5] = resolve(d, tags, p.file_aux[1]);
            } else {
                for (size_t k = 0; k < p.aux[a].size(); ++k) words[k] = resolve(d, tags, p.aux[a][k]);
            }
            s.aux.push_back(words);
        }
        d.file.symbols.push_back(s);
    }
    return d.file;
}
}  // namespace

// Exits 2 on bad usage and 1 when the files cannot be opened or written. Errors in the description
// also exit 1, through fail.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cldgen description.txt out.cld\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cldgen: cannot open %s\n", argv[1]);
        return 1;
    }
    description d = read_description(in);
    coff_out file = build(d);
    if (!coff_write_file(file, argv[2])) {
        std::fprintf(stderr, "cldgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
