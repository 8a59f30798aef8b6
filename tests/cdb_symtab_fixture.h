// A small C symbol table for the C debugger's value tests: structure,
// union and enumeration tags with their members, written as an object file
// and loaded into a device.
//
//   struct point { int x; int y; };                         size 2
//   struct rec { int id; struct point pos; int vals[4];
//                char *name; unsigned flags:3; int mode:5; }  size 9 (fields in word 8)
//   enum color { RED, GREEN = 5, BLUE };
//   union u { int i; long l; };                             size 2
//   struct bits { int b:10 at bit 20; unsigned c:24 at bit 30; }  size 3
//   struct tagless members: none (index 0 stands for "no tag")
#pragma once
#include <cstdint>
#include <string>

#include "objfile/coff_load.h"
#include "objfile/coff_write.h"

struct cdb_symtab_fixture {
    int32_t point = 0, rec = 0, color = 0, u = 0, bits = 0;
    int32_t red = 0, green = 0, blue = 0;

    // Writes the file into dir and loads it into dev -> true on success.
    bool load(int dev, const std::string &dir, int model = 1) {
        coff_out f;
        coff_out_section text;
        text.name = ".txt";
        f.sections.push_back(text);
        auto sym = [&](const char *name, int32_t sclass, uint32_t value, uint32_t type) -> int32_t {
            coff_out_symbol s;
            s.name = name;
            s.sclass = sclass;
            s.value = value;
            s.type = type;
            s.section = -2;
            int32_t index = int32_t(coff_out_next_index(f));
            f.symbols.push_back(s);
            return index;
        };
        auto aux = [&](coff_words8 words) { f.symbols.back().aux.push_back(words); };
        sym(".file", 103, 0, 0);
        aux({0x742e6300, 0, 0, 0, 0, uint32_t(model), 0, 0});   // "t.c"
        point = sym("Fpoint", 10, 0, 8);
        sym("Fx", 8, 0, 4);
        sym("Fy", 8, 1, 4);
        sym(".eos", 102, 0, 0);
        aux({0, 0, 2, 0, 0, 0, 0, 0});
        rec = sym("Frec", 10, 0, 8);
        sym("Fid", 8, 0, 4);
        sym("Fpos", 8, 1, 8);
        aux({uint32_t(point), 0, 0, 0, 0, 0, 0, 0});
        sym("Fvals", 8, 3, 0x34);
        aux({0, 0, 0, 4, 1, 1, 1, 0});
        sym("Fname", 8, 7, 0x12);
        sym("Fflags", 18, 8 * 24, 14);
        aux({0, 0, 3, 0, 0, 0, 0, 0});
        sym("Fmode", 18, 8 * 24 + 3, 4);
        aux({0, 0, 5, 0, 0, 0, 0, 0});
        sym(".eos", 102, 0, 0);
        aux({0, 0, 9, 0, 0, 0, 0, 0});
        color = sym("Fcolor", 15, 0, 10);
        red = sym("FRED", 16, 0, 11);
        green = sym("FGREEN", 16, 5, 11);
        blue = sym("FBLUE", 16, 6, 11);
        sym(".eos", 102, 0, 0);
        aux({0, 0, 1, 0, 0, 0, 0, 0});
        u = sym("Fu", 12, 0, 9);
        sym("Fi", 11, 0, 4);
        sym("Fl", 11, 0, 5);
        sym(".eos", 102, 0, 0);
        aux({0, 0, 2, 0, 0, 0, 0, 0});
        bits = sym("Fbits_with_a_long_name", 10, 0, 8);
        sym("Fb", 18, 20, 4);
        aux({0, 0, 10, 0, 0, 0, 0, 0});
        sym("Fc", 18, 30, 14);
        aux({0, 0, 24, 0, 0, 0, 0, 0});
        sym(".eos", 102, 0, 0);
        aux({0, 0, 3, 0, 0, 0, 0, 0});
        std::string path = dir + "/cdbsyms.cld";
        if (!coff_write_file(f, path.c_str())) return false;
        return coff_load(dev, path.c_str()) == 0;
    }
};
