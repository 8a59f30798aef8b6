// The evaluator's symbol and source-line lookups over the object-file tables.
#include "objfile/eval_symbols.h"

#include <cctype>
#include <cstring>
#include <string>

#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"

// Tables that exist but hold no symbol count as not loaded.
bool eval_symbols_loaded(int dev) {
    coff_debug *d = coff_tables(dev);
    return d && !d->symbols.empty();
}

bool eval_resolve_symbol(int dev, std::string_view name, expr_symbol *out) {
    // Empty names and names over 255 characters are refused before any lookup.
    if (!coff_tables(dev) || name.empty() || name.size() > 255) return false;
    std::string text(name);
    coff_address a;
    if (coff_resolve_symbol(text.c_str(), &a)) {
        *out = {(uint32_t)a.space, a.address};
        return true;
    }
    // The evaluator passes "@120" as "120".
    if (text.find('@') == std::string::npos) text = "@" + text;
    return eval_source_position(dev, text.c_str(), out);
}

bool eval_source_position(int dev, const char *text, expr_symbol *out) {
    if (!coff_tables(dev) || !text) return false;
    const char *at = std::strrchr(text, '@');
    // Only digits may follow the last at sign: "main.c@12" passes, while "x@" and "@12a" are
    // rejected before the table lookup.
    if (!at || !at[1]) return false;
    for (const char *p = at + 1; *p; ++p)
        if (!std::isdigit((unsigned char)*p)) return false;
    coff_address a;
    uint32_t line = 0;
    if (!coff_line_expr_address(text, &a, &line)) return false;
    *out = {(uint32_t)a.space, a.address};
    return true;
}
