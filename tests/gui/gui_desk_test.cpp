// Every device window open at once (register, memory, assembly, source, two
// watch windows, stack, calls, beside the session and command windows) while
// the C program main -> g -> f steps through its calls and returns: after
// each step every window shows what the target and the engine hold, read
// here directly, also what changed behind the engine's back (a memory word,
// a stack level above sp, the source file on disk) where a window that kept
// its last rows instead of reading again would show the old ones.
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "cdb/cdb_frame.h"
#include "engine/format/fmt_value.h"
#include "engine/session/scr_screen.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "gui/win_source.h"
#include "gui_fixture.h"
#include "instr/dasm_disasm.h"
#include "objfile/coff_lookup.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

sim_core *core() { return sim_board_core(sim_card_board(), 0, 0, 0); }

uint32_t target_reg(int number)
{
    uint32_t v = 0;
    sim_core_reg_read(core(), number, 0, &v);
    return v;
}

// A "$"-prefixed hexadecimal cell as a number; -1 when it is not one.
long cell_value(const QString &cell)
{
    std::string t = cell.trimmed().toStdString();
    if (t.size() < 2 || t[0] != '$') return -1;
    char *end = nullptr;
    long v = std::strtol(t.c_str() + 1, &end, 16);
    return *end ? -1 : v;
}

kit::CellTable *cells_of(window_record *rec) { return rec ? qobject_cast<kit::CellTable *>(rec->main_item) : nullptr; }

bool is_red(QTableWidget *t, int row)
{
    QTableWidgetItem *it = t->item(row, 0);
    return it && it->foreground().style() != Qt::NoBrush && it->foreground().color() == kit::colour("red");
}

// The lines of a file as it is on disk now.
std::vector<std::string> file_lines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class GuiDesk : public GuiBoard {
  protected:
    cdb_frames::layout at;
    void SetUp() override
    {
        GuiBoard::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run("more off"));
        frames_program_load(at, "f.loop");
    }
};

// One window's view against the target, after a step; empty when they agree.
struct desk_check {
    const char *window;
    std::function<std::string()> differs;
};

TEST_F(GuiDesk, AfterEveryStepEachWindowShowsWhatTheTargetHolds)
{
    enum { STEPS = 30, MEMORY_AT = 0x100, POKED_LEVEL = 14 };
    for (const char *line : {"wregister", "wmemory x $100", "wasm", "wsource", "wwatch {t}", "wwatch r0",
                             "wwatch win2 x:$100", "wwatch win2 x:$101", "wwatch win2 x:$103", "wstack", "wcalls"})
        ASSERT_TRUE(run(line)) << line;
    gui_pump();
    window_record *reg = window_find(WIN_REGISTER, 0, 1), *mem = window_find(WIN_MEMORY, 0, 1),
                  *assembly = window_find(WIN_ASM, 0, 0), *stack = window_find(WIN_STACK, 0, 0),
                  *calls = window_find(WIN_CALLS, 0, 0), *watch_r0 = window_find(WIN_WATCH, 0, 1),
                  *watch_x = window_find(WIN_WATCH, 0, 2);
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(mem, nullptr);
    ASSERT_NE(assembly, nullptr);
    ASSERT_NE(stack, nullptr);
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(watch_r0, nullptr);
    ASSERT_NE(watch_x, nullptr);
    ASSERT_FALSE(win_source_rows(0).empty());

    const struct {
        const char *name;
        int number;
    } registers[] = {{"pc", SIM_R_PC}, {"sp", SIM_R_SP}, {"ssh", SIM_R_SSH}, {"ssl", SIM_R_SSL},
                     {"r0", SIM_R_R0}, {"r1", SIM_R_R0 + 1}, {"r6", SIM_R_R0 + 6}, {"r7", SIM_R_R0 + 7}};

    const desk_check checks[] = {
        {"register", [&] {
             kit::CellTable *t = cells_of(reg);
             std::string out;
             for (const auto &want : registers) {
                 long shown = -2;
                 for (int r = 0; r < t->rowCount(); r++)
                     for (int c = 0; c + 1 < t->columnCount(); c += 2)
                         if (t->cell(r, c).trimmed() == want.name) shown = cell_value(t->cell(r, c + 1));
                 if (shown != long(target_reg(want.number)))
                     out += std::string(want.name) + " shows " + std::to_string(shown) + " ";
             }
             return out;
         }},
        {"memory", [&] {
             kit::CellTable *t = cells_of(mem);
             uint32_t first = uint32_t(mem->dialog->itemAs<QScrollBar>("Mem_Scroll")->value());
             int per_row = t->columnCount() - 1, seen = 0;
             std::string out;
             for (int r = 0; r < t->rowCount(); r++)
                 for (int c = 1; c <= per_row; c++) {
                     if (t->cell(r, c).isEmpty()) continue;
                     uint32_t address = first + uint32_t(r * per_row + c - 1);
                     seen++;
                     if (cell_value(t->cell(r, c)) != long(sim_core_mem_read(core(), SIM_SPACE_X, address)))
                         out += "x:$" + gui_hex(address, 4) + " shows " + t->cell(r, c).toStdString() + " ";
                 }
             return seen ? out : std::string("no value shown");
         }},
        {"assembly", [&] {
             // The pc's row is red, and every row's instruction and comment
             // are those of the words the target's program memory holds now
             // under the registers the engine holds.
             kit::CellTable *t = cells_of(assembly);
             uint32_t pc = target_reg(SIM_R_PC);
             dasm_line_state state;
             if (!format_dasm_state(state)) return std::string("no registers");
             std::string out;
             bool pc_seen = false;
             for (int r = 0; r < t->rowCount(); r++) {
                 if (t->cell(r, 0).isEmpty()) continue;
                 uint32_t address = t->cell(r, 0).toUInt(nullptr, 16);
                 if (address == pc) {
                     pc_seen = true;
                     if (!is_red(t, r)) out += "the pc's row is not red ";
                 }
                 uint32_t words[4], ctx[DASM_CONTEXT_WORDS];
                 for (uint32_t i = 0; i < 4; i++) words[i] = sim_core_mem_read(core(), SIM_SPACE_P, address + i);
                 std::memcpy(ctx, state.ctx, sizeof ctx);
                 ctx[DASM_CTX_PC] = address;
                 char text[DASM_TEXT_SIZE] = {};
                 if (cur_core_record && cur_core_record->disassemble_instruction)
                     cur_core_record->disassemble_instruction(words, text, state.sr, state.omr, ctx);
                 else
                     dasm_disassemble_instruction(words, text, state.sr, state.omr, ctx);
                 std::string labels = format_ea_labels(ctx);
                 if (!labels.empty()) labels = " ;" + labels;
                 if (t->cell(r, 2).toStdString() != text || t->cell(r, 3).toStdString() != labels)
                     out += "p:$" + gui_hex(address, 4) + " shows '" + t->cell(r, 2).toStdString() +
                            t->cell(r, 3).toStdString() + "' ";
             }
             return pc_seen ? out : out + "no row of the pc $" + gui_hex(pc, 4);
         }},
        {"source", [&] {
             // The pc's line is the red row, and every row is its line as
             // the file on disk holds it now.
             uint32_t pc = target_reg(SIM_R_PC);
             int file = coff_file_index_at(pc, SPACE_P);
             long line = long(coff_line_at(pc, SPACE_P));
             const char *name = coff_source_file_name(file);
             if (!name || line < 1) return std::string("no source line for the pc");
             std::vector<std::string> lines = file_lines(dir_ + "/" + name), rows = win_source_rows(0);
             std::string out;
             bool red_seen = false;
             for (size_t r = 1; r < rows.size(); r++) {
                 long n = std::strtol(rows[r].c_str(), nullptr, 10);
                 if (n < 1 || size_t(n) > lines.size()) continue;
                 std::string text = rows[r].substr(7);
                 std::string want = lines[size_t(n) - 1].substr(0, text.size());
                 if (text.compare(0, want.size(), want) != 0) out += "line " + std::to_string(n) + " shows '" + text + "' ";
                 if (n == line) red_seen = win_source_row_colour(0, int(r)) == "red";
             }
             return red_seen ? out : out + "line " + std::to_string(line) + " not red";
         }},
        {"watch r0", [&] {
             kit::CellTable *t = cells_of(watch_r0);
             for (int r = 0; r < t->rowCount(); r++)
                 for (int c = 0; c < t->columnCount(); c++)
                     if (t->cell(r, c).trimmed() == "r0") {
                         long shown = cell_value(t->cell(r, t->columnCount() - 1));
                         return shown == long(target_reg(SIM_R_R0)) ? std::string() : "r0 shows " + std::to_string(shown);
                     }
             return std::string("no r0 row");
         }},
        {"watch x", [&] {
             // Words the steps change behind the engine's back, one row each.
             kit::CellTable *t = cells_of(watch_x);
             std::string out;
             int rows = 0;
             for (int r = 0; r < t->rowCount(); r++) {
                 std::string text = t->cell(r, 2).toStdString();
                 if (text.rfind("x:$", 0) != 0) continue;
                 rows++;
                 uint32_t address = uint32_t(std::strtoul(text.c_str() + 3, nullptr, 16));
                 if (cell_value(t->cell(r, 3)) != long(sim_core_mem_read(core(), SIM_SPACE_X, address)))
                     out += text + " shows " + t->cell(r, 3).toStdString() + " ";
             }
             return rows == 3 ? out : "rows " + std::to_string(rows);
         }},
        {"stack", [&] {
             kit::CellTable *t = cells_of(stack);
             uint32_t sp = target_reg(SIM_R_SP) & 15;
             std::string out;
             for (int level = 15; level >= 1; level--) {
                 int row = 15 - level;
                 if (cell_value(t->cell(row, 1)) != long(sim_core_stack_ssh(core(), level)) ||
                     cell_value(t->cell(row, 2)) != long(sim_core_stack_ssl(core(), level)))
                     out += "level " + std::to_string(level) + " ";
                 if (is_red(t, row) != (uint32_t(level) <= sp)) out += "level " + std::to_string(level) + " colour ";
             }
             return out;
         }},
        {"calls", [&] {
             QTableWidget *t = qobject_cast<QTableWidget *>(calls->main_item);
             int frames = 0;
             for (backtrace_frame *f = cdb_first_frame(); f; f = f->next) frames++;
             std::string first = t->rowCount() > 0 && t->item(0, 0) ? t->item(0, 0)->text().toStdString() : "";
             std::string want = "#0  p:0x" + gui_hex(target_reg(SIM_R_PC), 1);
             if (t->rowCount() != frames) return "rows " + std::to_string(t->rowCount()) + " for " + std::to_string(frames) + " frames";
             return first.compare(0, want.size(), want) == 0 ? std::string() : "first row '" + first + "'";
         }},
    };

    std::set<uint32_t> depths, pcs;
    for (int step = 1; step <= STEPS; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Behind the engine's back: a memory word the memory window shows and
        // a stack level above any the program reaches.
        sim_core_mem_write(core(), SIM_SPACE_X, MEMORY_AT + uint32_t(step % 8), 0x10000u * uint32_t(step) + 0x55);
        uint32_t sp = target_reg(SIM_R_SP);
        sim_core_reg_write(core(), SIM_R_SP, 0, POKED_LEVEL);
        sim_core_reg_write(core(), SIM_R_SSL, 0, 0x300u + uint32_t(step));
        sim_core_reg_write(core(), SIM_R_SP, 0, sp);
        // Half way, the source files change on disk (the same lengths, so
        // the line table still fits them).
        if (step == STEPS / 2)
            for (const char *name : {"main.c", "util.c"}) {
                std::string text;
                for (const std::string &l : file_lines(dir_ + "/" + name)) {
                    std::string u = l;
                    for (char &ch : u) ch = char(std::toupper((unsigned char)ch));
                    text += u + "\n";
                }
                write_file(name, text);
            }
        ASSERT_TRUE(run("step in"));
        ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
        gui_pump();
        depths.insert(target_reg(SIM_R_SP) & 15);
        pcs.insert(target_reg(SIM_R_PC));
        for (const desk_check &c : checks) EXPECT_EQ(c.differs(), "") << c.window;
        // A program word the assembly window shows, other than the pc's,
        // changed behind the engine's back and shown again at the same pc
        // (then put back before the next step).
        kit::CellTable *listing = cells_of(assembly);
        int last = listing->rowCount() - 1;
        while (last > 0 && listing->cell(last, 0).isEmpty()) last--;
        uint32_t shown = listing->cell(last, 0).toUInt(nullptr, 16), pc = target_reg(SIM_R_PC);
        ASSERT_NE(shown, pc);
        uint32_t word = sim_core_mem_read(core(), SIM_SPACE_P, shown);
        for (uint32_t poked : {word ^ 0x0800u, word}) {
            sim_core_mem_write(core(), SIM_SPACE_P, shown, poked);
            ASSERT_TRUE(run("change pc $" + gui_hex(pc)));
            gui_pump();
            for (const desk_check &c : checks) EXPECT_EQ(c.differs(), "") << c.window << " p:$" << gui_hex(shown, 4);
        }
    }
    // The steps went through calls and returns.
    EXPECT_GE(depths.size(), 2u);
    EXPECT_GE(pcs.size(), size_t(STEPS / 2));
    EXPECT_TRUE(notices.empty()) << notices.front();
}

}  // namespace
