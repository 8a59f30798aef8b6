#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "support/two_module_program.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "instr/errmsg.h"
#include "objfile/eval_symbols.h"
#include "objfile/coff_load.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/path_search.h"
#include "support/source_path.h"

namespace fs = std::filesystem;

namespace {
std::string with(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class Coff : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        fake::install();
        dir = fixture::temp_dir("kmr_coff");
        fake::st().devs[0].work_dir = dir;
        std::ofstream src(fs::path(dir) / "main.c");
        for (int i = 1; i <= 15; ++i) src << "line " << i << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string make(const std::string &name, const std::string &desc) {
        std::string path = fixture::make_cld(dir, name, desc);
        EXPECT_FALSE(path.empty()) << "cldgen failed for " << name;
        return path;
    }
    std::string good(const char *ef_count = "3") { return make("prog", fixture::two_module_program(ef_count)); }
    uint32_t resolve(const char *name, int *space = nullptr) {
        coff_address a;
        a.address = 0xdead;
        if (!coff_resolve_symbol(name, &a)) return 0xffffffff;
        if (space) *space = a.space;
        return a.address;
    }
};

int find_symbol(const char *name) {
    coff_debug *d = coff_tables_of(0);
    for (size_t i = 0; i < d->symbols.size(); ++i)
        if (!d->symbols[i].is_aux && std::string(coff_symbol_name(int(i))) == name) return int(i);
    return -1;
}
}  // namespace

TEST_F(Coff, LoadsTablesNamesInlineAndInStringTable) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0) << error_message();
    coff_debug *d = coff_tables_of(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sections.size(), 7u);
    EXPECT_EQ(d->sections[3].address, 0x100u);
    EXPECT_EQ(d->sections[3].size, 16u);
    EXPECT_EQ(d->lines.size(), 9u);
    EXPECT_GE(find_symbol("Fcounter_long"), 0);  // through the string table
    EXPECT_GE(find_symbol("sfx"), 0);            // short, forced into the table
    EXPECT_GE(find_symbol("Fgi"), 0);
    EXPECT_EQ(coff_raw_word(*d, size_t(find_symbol("Fmain")), 5), 0x24u);  // unchanged type kept
    EXPECT_EQ(fake::st().symbols_loaded, 1);
    // The two main.c entries share one number and one line table.
    ASSERT_EQ(d->files.size(), 2u);
    EXPECT_EQ(d->files[0].name, "main.c");
    EXPECT_EQ(d->files[1].name, "asmmod.asm");
    EXPECT_TRUE(d->files[0].found);
    EXPECT_EQ(d->files[0].line_count(), 15u);
    EXPECT_EQ(d->files[0].line_starts[2], 7u);  // "line 1\n" is 7 bytes
    EXPECT_FALSE(d->files[1].found);
    int f1 = find_symbol(".file");
    EXPECT_EQ(d->symbols[size_t(f1)].type, 0u);
    EXPECT_EQ(coff_source_file_by_name("main.c"), 0);
    EXPECT_EQ(coff_source_file_by_name("Main.c"), -1);
    EXPECT_STREQ(coff_source_file_name(1), "asmmod.asm");
    EXPECT_EQ(coff_source_file_name(2), nullptr);
}

TEST_F(Coff, WithoutStringTableNamesReadEmpty) {
    ASSERT_EQ(coff_load(0, make("nostr", with(fixture::two_module_program(), "optional", "nostrings\noptional")).c_str()), 0)
        << error_message();
    EXPECT_EQ(find_symbol("Fcounter_long"), -1);
    EXPECT_GE(find_symbol("Fgi"), 0);
}

TEST_F(Coff, AbsoluteSymbolsAreMarked) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    coff_debug *d = coff_tables_of(0);
    const coff_symbol &cn = d->symbols[size_t(find_symbol("cn"))];
    EXPECT_EQ(cn.sclass, COFF_C_ABSOLUTE);  // typed, in a space, section -1
    const coff_symbol &fx = d->symbols[size_t(find_symbol("Fx"))];
    EXPECT_EQ(fx.space, 0);  // a C local keeps space 0 and its class
    EXPECT_EQ(fx.sclass, 1);
    const coff_symbol &cq = d->symbols[size_t(find_symbol("cq"))];
    EXPECT_EQ(cq.sclass, COFF_C_EXT);  // untyped: keeps its class, loses its space
    EXPECT_EQ(cq.space, 4);
}

TEST_F(Coff, ResolvePrecedence) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    struct row {
        uint32_t pc;
        const char *name;
        uint32_t want;
    } rows[] = {
        {0x101, "x", 0x104},            // the C file's own global
        {0x201, "x", 0x206},            // the module's label beats the global
        {0x301, "x", 0x305},            // the block's label
        {0x301, "@x", 0x305},           // a leading at sign is skipped
        {0x201, "global@x", 0x104},     // global regardless of scope
        {0x301, "global@start", 0x200},
        {0x101, "mod2@x", 0x305},       // module by its block name
        {0x101, "asmmod.asm@x", 0x206}, // module by its file name
        {0x301, "main.c@x", 0x104},
        {0x201, "_loop", 0x204},        // local label of the context's block
        {0x301, "_loop", 0x302},
        {0x101, "_loop", 0x204},        // nearest anywhere
        {0x101, "Fcounter_long", 0x11},
        {0x301, "start", 0x200},
        {0x101, "nosuch", 0xffffffff},
        {0x101, "nomodule@x", 0xffffffff},
        {0x101, "_nosuch", 0xffffffff},
    };
    for (const row &r : rows) {
        fake::st().frame_pc = r.pc;
        EXPECT_EQ(resolve(r.name), r.want) << r.name << " at " << std::hex << r.pc;
    }
    int space = -1;
    fake::st().frame_pc = 0x101;
    EXPECT_EQ(resolve("Fgi", &space), 0x10u);
    EXPECT_EQ(space, 2);
    EXPECT_EQ(coff_find_global("start").index, find_symbol("start"));
    EXPECT_FALSE(coff_find_global("Fgi"));  // class 2 is no global label
}

TEST_F(Coff, LabelsByAddress) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    struct row {
        uint32_t address;
        int space;
        const char *want;
    } rows[] = {
        {0x200, 0, " p:start"},
        {0x203, 0, " p:(start+3)"},
        {0x205, 0, " p:(_loop+1)"},
        {0x207, 0, " p:sfx"},
        {0x2ff, 0, " p:(sfx+248)"},     // past the section: the nearest label below
        {0x104, 0, " p:x"},
        {0x101, 0, " p:(Fmain+1)"},
        {0x12, 2, " y:(Fcounter_long+1)"},
        {0x8, 1, ""},                   // an untyped absolute symbol is no label
        {0x12, 1, ""},                  // nothing in x
        {0x303, 14, " pi:(_loop+1)"},   // a region code is taken as it is
        {0x203, 14, ""},                // p:0x203 is not in that region
        {0x50, 0, ""},
    };
    for (const row &r : rows) EXPECT_EQ(coff_format_label(r.space, r.address), r.want) << std::hex << r.address;
    int local = 0;
    int block_loop = coff_label_at(0x302, 0, &local).index;
    ASSERT_NE(block_loop, COFF_NONE);
    EXPECT_EQ(coff_tables_of(0)->symbols[size_t(block_loop)].value, 0x302u);  // the block's loop, not the module's
    EXPECT_EQ(local, 1);
    EXPECT_FALSE(coff_label_at(0x50, 0, &local));
    EXPECT_EQ(coff_section_at(0x205, 0), 5);
    EXPECT_EQ(coff_section_at(0x1, 0), 0);  // sections 1 and 2 are not searched
    EXPECT_EQ(coff_section_at(0x11, 2), 4);
}

TEST_F(Coff, LinesBothWays) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    // C lines are relative to the .bf line (10): 1 -> 10, 2 -> 11, 4 -> 13.
    struct row {
        uint32_t address;
        uint32_t line;
    } at[] = {{0x100, 10}, {0x101, 10}, {0x102, 10}, {0x104, 10}, {0x105, 11}, {0x10f, 13}, {0x205, 7}, {0x306, 22}, {0x310, 0}};
    for (const row &r : at) EXPECT_EQ(coff_line_at(r.address, 0), r.line) << std::hex << r.address;
    struct back {
        int file;
        uint32_t line, found, address;
    } to[] = {{0, 10, 10, 0x102}, {0, 11, 11, 0x105}, {0, 12, 13, 0x10a}, {0, 1, 10, 0x102},
              {0, 14, 0, 0},      {1, 8, 9, 0x206},   {1, 22, 22, 0x305}, {2, 1, 0, 0},
              {5, 1, 0, 0}};
    for (const back &b : to) {
        coff_address a;
        EXPECT_EQ(coff_line_to_address(b.file, b.line, &a), b.found) << b.file << ":" << b.line;
        if (b.found) {
            EXPECT_EQ(a.address, b.address);
        }
    }
    coff_address a;
    uint32_t line = 0;
    EXPECT_EQ(coff_line_expr_address("main.c@12", &a, &line), 1);
    EXPECT_EQ(a.address, 0x10au);
    EXPECT_EQ(line, 13u);
    fake::st().frame_pc = 0x201;  // "@n" means the file of the selected frame
    EXPECT_EQ(coff_line_expr_address("@21", &a, &line), 1);
    EXPECT_EQ(a.address, 0x305u);
    EXPECT_EQ(line, 22u);
    EXPECT_EQ(coff_line_expr_address("@2x", &a, &line), 0);
    EXPECT_STREQ(error_message(), "Invalid line number");
    EXPECT_EQ(coff_line_expr_address("other.c@2", &a, &line), 0);
    EXPECT_EQ(coff_file_index_at(0x301, 0), 1);
    EXPECT_STREQ(coff_file_name_at(0x105, 0), "main.c");
    EXPECT_STREQ(coff_file_name_at(0x50, 0), "");
    EXPECT_STREQ(coff_source_file_name(-1), "asmmod.asm");
}

TEST_F(Coff, OverlaysAreToldApartByTheCurrentDevicesMemory) {
    // Two overlays at p:0x400 (placed by their first line record); device 1
    // holds the second one's words, device 0 neither.
    std::string text = with(fixture::two_module_program(), "line 6 0x300 0 20\nline 6 0x305 0 22",
                            "line 6 0x300 0 20\nline 6 0x305 0 22\nline 7 0x400 0 30\nline 8 0x400 0 40") +
                       "section ova 0 0x999 flags=0x800\ndata 1 2 3\nsection ovb 0 0x999 flags=0x800\ndata 7 8 9\n";
    // Line records of sections 7 and 8 need the sections declared first.
    size_t cut = text.find("section ova");
    std::string sections = text.substr(cut);
    text = text.substr(0, cut);
    text.insert(text.find("line 3"), sections);
    std::string path = make("overlay", text);
    for (uint32_t i = 0; i < 3; ++i) fake::st().devs[1].mem[0][0x400 + i] = 7 + i;
    fake::st().current = 1;
    ASSERT_EQ(coff_load(1, path.c_str()), 0) << error_message();
    EXPECT_EQ(coff_tables_of(1)->sections[7].address, 0x400u);
    EXPECT_EQ(coff_section_at(0x401, 0), 8);
    EXPECT_EQ(coff_line_at(0x401, 0), 40u);
    fake::st().devs[1].mem[0][0x400] = 1;
    fake::st().devs[1].mem[0][0x401] = 2;
    coff_tables_of(1)->last_section = 0;
    EXPECT_EQ(coff_section_at(0x401, 0), 7);
}

TEST_F(Coff, SourcePositionTokens) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    cmd_tokenize("list main.c@12 x.c@1 main.c@1z");
    EXPECT_EQ(arg_line_address(2), 1);
    EXPECT_EQ(command_line.kinds[2], TK_ADDRESS);
    EXPECT_EQ(command_line.values[2].lo, 0x10au);
    EXPECT_EQ(arg_line_address(3), 0);  // unknown file
    EXPECT_EQ(arg_line_address(4), 0);
    EXPECT_STREQ(error_message(), "Invalid line number");
}

TEST_F(Coff, CProfileFixture) {
    const fs::path here = fixture::source_folder(__FILE__) / "fixtures";
    std::ifstream in(here / "cprog.txt");
    std::string desc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(desc.empty());
    source_path_list = (here).string();  // the source is found on the search path
    ASSERT_EQ(coff_load(0, make("cprog", desc).c_str()), 0) << error_message();
    coff_debug *d = coff_tables_of(0);
    EXPECT_EQ(d->data_space, 2);  // model 1: y
    ASSERT_EQ(d->files.size(), 1u);
    EXPECT_TRUE(d->files[0].found);
    EXPECT_EQ(d->files[0].line_count(), 10u);
    const int fmain = find_symbol("Fmain");
    EXPECT_EQ(std::string(coff_symbol_name(fmain + 2)), ".bf");
    EXPECT_EQ(coff_raw_word(*d, size_t(fmain), 5), 0x24u);
    const coff_symbol &fa = d->symbols[size_t(find_symbol("Fa"))];
    EXPECT_EQ(fa.sclass, 1);
    EXPECT_EQ(fa.section, -1);
    EXPECT_EQ(fa.space, 0);
    EXPECT_EQ(d->symbols[size_t(find_symbol("Fx"))].sclass, 8);
    struct row {
        uint32_t line, address;
    } lines[] = {{5, 0x42}, {6, 0x43}, {7, 0x43}, {9, 0x45}};
    for (const row &r : lines) {
        coff_address a;
        EXPECT_NE(coff_line_to_address(0, r.line, &a), 0u) << r.line;
        EXPECT_EQ(a.address, r.address) << r.line;
    }
    EXPECT_EQ(coff_line_at(0x46, 0), 9u);
    coff_address a;
    EXPECT_TRUE(coff_resolve_symbol("global@dummy_call", &a));
    EXPECT_EQ(a.address, 0x10u);
    EXPECT_TRUE(coff_resolve_symbol("Fcounter_total", &a));
    EXPECT_EQ(a.space, 2);
    EXPECT_EQ(coff_format_label(0, 0x44), " p:(Fmain+4)");
    EXPECT_STREQ(coff_file_name_at(0x44, 0), "cmain.c");
}

// Two C functions in one section, each with a prologue before its first
// line record: an address in a prologue shows its own function's opening
// line, never the last line of the function before it.  A function whose
// records the load could not place (no end marker) keeps the old answer.
TEST_F(Coff, APrologueShowsItsOwnFunctionsOpeningLine) {
    auto program = [](bool b_ends) {
        std::string t = "section .txt 0 0\ndata 0\nsection .dat 2 0\n"
                        "section .txt 0 0x100\ndata 0 0 0 0 0 0 0 0 0 0 0 0\n"
                        "line 3 #a 0 0\nline 3 0x101 0 1\nline 3 0x103 0 2\n"
                        "line 3 #b 0 0\nline 3 0x107 0 2\nline 3 0x109 0 3\n"
                        "sym .file 103 0 0 -2 0\nfileaux main.c 1\nsym .scn 202 0 0 3 0\n"
                        "sym a:Fa 2 0x100 0 3 0x24\naux 0 4 &3:0 0 #b 0 0 0\n"
                        "sym .bf 101 0x101 0 3 0\naux 0 0 2\n"
                        "sym .ef 101 0x103 0 3 0\naux 0 0 2\nsym .endf -1 0x103 0 3 0\n"
                        "sym b:Fb 2 0x104 0 3 0x24\naux 0 8 &3:3 0 0 0 0 0\n"
                        "sym .bf 101 0x107 0 3 0\naux 0 0 6\n";
        if (b_ends) t += "sym .ef 101 0x10b 0 3 0\naux 0 0 2\nsym .endf -1 0x10b 0 3 0\n";
        return t;
    };
    struct row {
        uint32_t address, line;
    };
    struct program_case {
        const char *what;
        bool b_ends;
        std::vector<row> at;
    } cases[] = {
        {"both functions complete", true,
         {{0x100, 2}, {0x101, 2}, {0x103, 3}, {0x104, 6}, {0x106, 6}, {0x107, 7}, {0x10a, 8}, {0x10b, 8}}},
        {"b without an end marker: its records stay unplaced", false, {{0x100, 2}, {0x104, 3}, {0x106, 3}}},
    };
    for (const program_case &c : cases) {
        ASSERT_EQ(coff_load(0, make("prologues", program(c.b_ends)).c_str()), 0) << error_message();
        for (const row &r : c.at) EXPECT_EQ(coff_line_at(r.address, 0), r.line) << c.what << std::hex << " 0x" << r.address;
    }
}

TEST_F(Coff, EndMarkerLimitsTheLineFixup) {
    ASSERT_EQ(coff_load(0, good("2").c_str()), 0);
    coff_address a;
    EXPECT_EQ(coff_line_to_address(0, 4, &a), 4u);  // third record left relative
    EXPECT_EQ(a.address, 0x10au);
    EXPECT_EQ(coff_line_at(0x105, 0), 11u);
}

TEST_F(Coff, UnorderedLineRecordsAreSearchedFromTheLast) {
    // Records out of address order: the last one at or below the address wins.
    std::string text = with(fixture::two_module_program(), "line 6 0x300 0 20\nline 6 0x305 0 22",
                            "line 6 0x305 0 22\nline 6 0x300 0 20");
    ASSERT_EQ(coff_load(0, make("unordered", text).c_str()), 0);
    EXPECT_EQ(coff_line_at(0x306, 0), 20u);
    EXPECT_EQ(coff_line_at(0x303, 0), 20u);
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    EXPECT_EQ(coff_line_at(0x306, 0), 22u);
    EXPECT_EQ(coff_line_at(0x303, 0), 20u);
}

TEST_F(Coff, SymbolDumpListsEveryLabelInNameOrder) {
    ASSERT_EQ(coff_load(0, good().c_str()), 0);
    std::vector<std::string> lines;
    std::string line;
    for (coff_found i = coff_format_symbol_line(COFF_NONE, line); i; i = coff_format_symbol_line(i.index, line)) {
        lines.push_back(line);
        ASSERT_LT(lines.size(), 100u);
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], " Fcounter_long           y:$11       section:main.c");
    EXPECT_EQ(lines[5], "_loop                    p:$302      section:mod2");
    EXPECT_EQ(lines[6], " sfx                     p:$207      section:main.c");
    EXPECT_EQ(lines[7], " start                   p:$200      section:global");
}

// The unchanged copy is read through the working records: every word of
// every entry must come back as the file has it, the ones the load changed
// (absolute symbols' class and space, a section number outside the file, a
// name whose string-table offset is bad) and the aux entries included.
TEST_F(Coff, TheUnchangedCopyIsTheFilesSymbolTable) {
    const std::string path = good();
    const std::vector<uint8_t> bytes = fixture::read_bytes(path);
    const uint32_t symptr = fixture::get_word(bytes, 12), nsyms = fixture::get_word(bytes, 16);
    ASSERT_EQ(coff_load(0, path.c_str()), 0);
    const size_t x = size_t(find_symbol("x")), fcl = size_t(find_symbol("Fcounter_long"));
    struct row {
        const char *what;
        size_t at;   // 0: the file as made
        uint32_t word;
    } rows[] = {
        {"as made", 0, 0},
        {"section number outside the file", symptr + 32 * x + 16, 0x80000005},
        {"string-table offset past the table", symptr + 32 * fcl + 4, 0xffff},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> file = bytes;
        if (r.at) fixture::put_word(file, r.at, r.word);
        const std::string changed = dir + "/raw.cld";
        fixture::write_bytes(changed, file);
        ASSERT_EQ(coff_load(0, changed.c_str()), 0) << r.what << ": " << error_message();
        const coff_debug *d = coff_tables_of(0);
        ASSERT_EQ(d->symbols.size(), nsyms) << r.what;
        size_t aux = 0;
        for (size_t i = 0; i < nsyms; ++i) {
            aux += d->symbols[i].is_aux;
            const coff_raw_entry e = coff_raw(*d, i);
            for (int w = 0; w < 8; ++w)
                ASSERT_EQ(e[size_t(w)], fixture::get_word(file, symptr + 32 * i + 4 * size_t(w)))
                    << r.what << ": entry " << i << " word " << w;
        }
        EXPECT_GE(aux, 5u) << r.what;
    }
    // The load did change those symbols' working fields.
    const coff_debug *d = coff_tables_of(0);
    EXPECT_EQ(d->symbols[size_t(find_symbol("cn"))].sclass, COFF_C_ABSOLUTE);
    EXPECT_EQ(d->symbols[size_t(find_symbol("cq"))].space, 4);
    EXPECT_STREQ(coff_symbol_name(int(fcl)), "");
}

// The symbol dump finds each label's place in the name index by the index's
// own order; labels of equal name, in one section or several, each come
// once, and the dump ends.
TEST_F(Coff, SymbolDumpStepsThroughEqualNames) {
    const char *const equal_names = R"(
section .txt 0 0
section .dat 1 0
section .txt 0 0x100
data 0 0 0 0
section .txt 0 0x200
data 0 0 0 0
sym dup 213 0x103 0 4 0
sym dup 213 0x102 0 3 0
sym b 213 0x100 0 3 0
sym dup 213 0x101 0 3 0
sym dup 210 0x201 0 4 0
sym a 213 0x200 0 4 0
)";
    ASSERT_EQ(coff_load(0, make("equal", equal_names).c_str()), 0) << error_message();
    std::vector<int> order;
    std::string line;
    for (coff_found i = coff_format_symbol_line(COFF_NONE, line); i; i = coff_format_symbol_line(i.index, line)) {
        order.push_back(i.index);
        ASSERT_LT(order.size(), 10u);
    }
    // By name, then section, then place in the table.
    EXPECT_EQ(order, (std::vector<int>{5, 2, 1, 3, 0, 4}));
    EXPECT_FALSE(coff_format_symbol_line(999, line));
}

// A load reserves its working room from the file's counts at the start; too
// little would only cost fresh memory later, so it is checked here: every
// sort of the load needs room (lines, labels by address and by name out of
// order), once with more labels than line records and once with more line
// records than labels.
TEST_F(Coff, ALoadsWorkingRoomIsReservedOnce) {
    std::string many_lines;
    for (int k = 400; k > 0; --k) many_lines += "line 6 0x300 0 " + std::to_string(k) + "\n";
    const std::string unordered = fixture::two_module_program();
    struct row {
        const char *what;
        std::string text;
        uint32_t line_at_300;
    } rows[] = {
        {"labels", with(unordered, "line 6 0x300 0 20\nline 6 0x305 0 22", "line 6 0x305 0 22\nline 6 0x300 0 20"), 20},
        {"lines", with(unordered, "line 6 0x300 0 20\nline 6 0x305 0 22\n", many_lines), 1},
    };
    for (const row &r : rows) {
        ASSERT_EQ(coff_load(0, make("room", r.text).c_str()), 0) << r.what << ": " << error_message();
        const coff_debug *d = coff_tables_of(0);
        EXPECT_FALSE(std::is_sorted(d->ordered.begin(), d->ordered.end()))
            << r.what << ": the line records needed ordering";
        EXPECT_EQ(coff_load_room_blocks(), 1) << r.what;
        EXPECT_EQ(coff_line_at(0x300, 0), r.line_at_300) << r.what;
    }
}

TEST_F(Coff, MalformedFilesFailCleanly) {
    const std::string path = good();
    const std::vector<uint8_t> bytes = fixture::read_bytes(path);
    const uint32_t symptr = fixture::get_word(bytes, 12), nsyms = fixture::get_word(bytes, 16);
    ASSERT_EQ(coff_load(0, path.c_str()), 0);
    // Index of a symbol by name in the good load, to patch its entry.
    auto entry = [&](const char *name) { return size_t(symptr) + 32 * size_t(find_symbol(name)); };
    const size_t f3 = entry("sfx") - 64, bs = entry(".bs"), fmain = entry("Fmain");
    const size_t sec1 = 28 + 60, line0 = fixture::get_word(bytes, sec1 + 36);
    struct row {
        const char *what;
        size_t at;
        uint32_t word;
        const char *message;
    } rows[] = {
        {"cyclic .file chain", f3 + 8, uint32_t(find_symbol("start") - 3), "cyclic .file chain"},
        {".es without .bs", bs, 0x2e627800, ".es without .bs"},
        {"line offset outside the table", fmain + 32 + 8, 0x7ffffff0, "invalid line record offset"},
        {"line offset not on a record", fmain + 32 + 8, uint32_t(line0 + 1), "invalid line record offset"},
        {"returned structure's tag index", fmain + 32, 0x7fffffff, "invalid symbol index in auxiliary entry"},
        {"symbol index in a line record", line0, 0x100000, "invalid symbol index in line record"},
        {"next-entry index in aux", fmain + 32 + 16, 0x7fffffff, "invalid symbol index in auxiliary entry"},
        {"tag index in a C object's aux", entry("Fgi") + 32, 0x7fffffff, "invalid symbol index in auxiliary entry"},
        {"aux count past the table", fmain + 28, 0x40000000, "auxiliary entries outside the symbol table"},
        {"section count", 4, 0x10000000, "cannot read section headers"},
        {"symbol count", 16, 0x08000000, "cannot read symbol table entries"},
        {"line count", sec1 + 44, 0x10000000, "cannot read line number records"},
        {"section data offset", sec1 + 52 * 2 + 28, 0x7fff0000, "section data outside the file"},
        {"scope entry section", entry(".scn") + 16, 99, "invalid section number"},
        {"section size beyond its space", sec1 + 52 + 24, 0xffffffff, "section larger than its memory space"},
        {"string table length", size_t(symptr) + 32 * nsyms, 0x7fffffff, "cannot read string table"},
    };
    for (const row &r : rows) {
        ASSERT_EQ(coff_load(0, path.c_str()), 0);  // a program is loaded before each bad one
        std::vector<uint8_t> bad = bytes;
        fixture::put_word(bad, r.at, r.word);
        std::string bad_path = dir + "/bad.cld";
        fixture::write_bytes(bad_path, bad);
        EXPECT_EQ(coff_load(0, bad_path.c_str()), -1) << r.what;
        EXPECT_STREQ(error_message(), r.message) << r.what;
        EXPECT_EQ(coff_tables_of(0), nullptr) << r.what;  // no stale symbols against new code
    }
}

TEST_F(Coff, OneBadStringOffsetCostsOnlyThatName) {
    // The second module's file name is long enough to live in the string table.
    std::string text = with(fixture::two_module_program(), "fileaux asmmod.asm 1", "fileaux an_assembler_module.asm 1");
    const std::string path = make("longfile", text);
    const std::vector<uint8_t> bytes = fixture::read_bytes(path);
    const uint32_t symptr = fixture::get_word(bytes, 12);
    ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    const size_t fcl = size_t(symptr) + 32 * size_t(find_symbol("Fcounter_long"));
    const size_t f2_aux = size_t(symptr) + 32 * size_t(find_symbol("start") - 2);
    ASSERT_EQ(fixture::get_word(bytes, f2_aux), 0u) << "the file name is not in the string table";
    struct row {
        const char *what;
        size_t at;
        uint32_t word;
        bool file_name;   // the .file name, not a symbol's, is the bad one
    } rows[] = {
        {"symbol name inside the length word", fcl + 4, 2, false},
        {"symbol name past the table", fcl + 4, 0xffff, false},
        {"file name past the table", f2_aux + 16, 0x7fffffff, true},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> bad = bytes;
        fixture::put_word(bad, r.at, r.word);
        const std::string bad_path = dir + "/badname.cld";
        fixture::write_bytes(bad_path, bad);
        set_error_message_raw("");
        ASSERT_EQ(coff_load(0, bad_path.c_str()), 0) << r.what << ": " << error_message();
        EXPECT_STREQ(error_message(), "invalid string table offset") << r.what;
        coff_debug *d = coff_tables_of(0);
        ASSERT_NE(d, nullptr) << r.what;
        EXPECT_EQ(find_symbol("Fcounter_long"), r.file_name ? find_symbol("Fcounter_long") : -1) << r.what;
        EXPECT_GE(find_symbol(r.file_name ? "Fcounter_long" : "Fgi"), 0) << r.what;
        // Everything else resolves as in the good file.
        fake::st().frame_pc = 0x201;
        EXPECT_EQ(resolve("start"), 0x200u) << r.what;
        EXPECT_EQ(resolve("_loop"), 0x204u) << r.what;
        EXPECT_EQ(coff_format_label(0, 0x203), " p:(start+3)") << r.what;
        EXPECT_EQ(coff_line_at(0x205, 0), 7u) << r.what;
        ASSERT_EQ(d->files.size(), 2u) << r.what;
        EXPECT_EQ(d->files[1].name, r.file_name ? "" : "an_assembler_module.asm") << r.what;
        if (!r.file_name) {
            EXPECT_STREQ(coff_symbol_name(int(fcl - symptr) / 32), "") << r.what;
        }
    }
}

TEST_F(Coff, TheFirstSymbolOfATableIsFound) {
    // No ".file" first: the table opens with a global label, and in name
    // order it falls between the others.
    const char *const labels_first = R"(
section .txt 0 0
section .dat 1 0
section .txt 0 0x100
data 0 0 0 0
sym begin 210 0x100 0 3 0
sym zed 213 0x102 0 3 0
sym aaa 213 0x101 0 3 0
)";
    ASSERT_EQ(coff_load(0, make("first", labels_first).c_str()), 0) << error_message();
    ASSERT_STREQ(coff_symbol_name(0), "begin");
    coff_address a;
    EXPECT_EQ(coff_resolve_symbol("begin", &a).index, 0);
    EXPECT_EQ(a.address, 0x100u);
    EXPECT_EQ(coff_resolve_symbol("global@begin", &a).index, 0);
    EXPECT_EQ(coff_find_global("begin").index, 0);
    int local = 1;
    EXPECT_EQ(coff_label_at(0x100, 0, &local).index, 0);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(coff_format_label(0, 0x100), " p:begin");
    EXPECT_EQ(coff_format_label(0, 0x103), " p:(zed+1)");
    expr_symbol e{};
    EXPECT_TRUE(eval_resolve_symbol(0, "begin", &e));
    EXPECT_EQ(e.value, 0x100u);
    // The dump goes on past the symbol with index 0.
    std::vector<std::string> names;
    std::string line;
    for (coff_found i = coff_format_symbol_line(COFF_NONE, line); i; i = coff_format_symbol_line(i.index, line)) {
        names.push_back(line.substr(1, line.find(' ', 1) - 1));
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"aaa", "begin", "zed"}));
    EXPECT_FALSE(coff_resolve_symbol("nosuch", &a));
}

// Section numbers come raw from the file; one outside the file's sections
// reads as no section, so comparing it with a real one cannot overflow.
TEST_F(Coff, SectionNumbersOutsideTheFileReadAsNoSection) {
    const std::string path = good();
    std::vector<uint8_t> bytes = fixture::read_bytes(path);
    const uint32_t symptr = fixture::get_word(bytes, 12);
    ASSERT_EQ(coff_load(0, path.c_str()), 0);
    const int x = find_symbol("x"), main_index = find_symbol("Fmain");
    ASSERT_GT(x, 0);
    // The global x moves to main's address in section -2147483643.
    fixture::put_word(bytes, symptr + 32 * size_t(x) + 8, 0x100);
    fixture::put_word(bytes, symptr + 32 * size_t(x) + 16, 0x80000005);
    std::string bad = dir + "/sections.cld";
    fixture::write_bytes(bad, bytes);
    ASSERT_EQ(coff_load(0, bad.c_str()), 0) << error_message();
    EXPECT_EQ(coff_tables_of(0)->symbols[size_t(x)].section, 0);
    int is_local = 1;
    EXPECT_EQ(coff_label_at(0x100, 0, &is_local).index, main_index);
    EXPECT_EQ(is_local, 0);
}

TEST_F(Coff, TruncatedFilesNeverLoadHalfway) {
    const std::string path = good();
    const std::vector<uint8_t> bytes = fixture::read_bytes(path);
    const size_t strtab = fixture::get_word(bytes, 12) + 32 * size_t(fixture::get_word(bytes, 16));
    std::string cut_path = dir + "/cut.cld";
    for (size_t n = 0; n < bytes.size(); ++n) {
        fixture::write_bytes(cut_path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        int r = coff_load(0, cut_path.c_str());
        if (n >= strtab && n < strtab + 4) {
            EXPECT_EQ(r, 0) << n;  // no string table at all is fine
        } else {
            EXPECT_EQ(r, -1) << n;
            EXPECT_EQ(coff_tables_of(0), nullptr);
        }
    }
}

TEST_F(Coff, MissingFile) {
    EXPECT_EQ(coff_load(0, (dir + "/none.cld").c_str()), -1);
    EXPECT_EQ(std::string(error_message()), "cannot open input file: " + dir + "/none.cld");
}

TEST_F(Coff, LoadsIntoTheGivenDeviceAndRestoresTheSelection) {
    fake::st().current = 2;
    ASSERT_EQ(coff_load(1, good().c_str()), 0);
    EXPECT_EQ(fake::st().current, 2);
    EXPECT_NE(coff_tables_of(1), nullptr);
    EXPECT_EQ(coff_tables_of(2), nullptr);
}

TEST(ViewBuffer, AllocatesZeroed) {
    ASSERT_EQ(view_buffer_alloc(), 0);
    EXPECT_EQ(view_buffer[0], 0);
    EXPECT_EQ(view_buffer[VIEW_BUFFER_SIZE - 1], 0);
}
